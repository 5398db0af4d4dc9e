// The application end to end as the local launcher runs it: the real window, gate, studio, gateway and
// authentication clients against the loopback stand-ins, driven by real keys and clicks. Sign in, type a
// prompt, generate, play: the null output's recording carries the clip and the credit balance goes down.
// Also the stand-in's clips themselves (exact length, beats where the tempo puts them), the restore of a
// stored sign-in and the Link preference kept in the store the settings screen uses. Screenshots of every
// screen in both schemes.

#include "local/LocalClipRenderer.h"
#include "local/LocalServices.h"
#include "support/screens/ScreenTestSupport.h"

#include "entry/AccountBar.h"
#include "entry/ApplicationInstance.h"
#include "entry/AuthFlowView.h"
#include "entry/AuthGateView.h"
#include "entry/CreditBalanceButton.h"
#include "entry/SignInGate.h"
#include "entry/SignedInStudio.h"
#include "platform/UserDefaults.h"
#include "playback/LinkTransportSync.h"
#include "playback/MixerController.h"
#include "playback/VelmoMixerEngine.h"
#include "velmo_engine.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioPalette.h"
#include "views/mixer/MixerView.h"
#include "views/studio/StudioChannelCard.h"
#include "views/studio/StudioGenerateControl.h"
#include "views/studio/StudioTransportShelf.h"
#include "views/studio/TrackPromptField.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace velmo::tools::local {
namespace {

using namespace velmo::test::screens;
using entry::SignInGate;
using views::kit::StudioPalette;

constexpr int kPatienceMs = 20'000;

// Where the null output records what the studio played (set by main below).
QString recordingPath() {
    return qEnvironmentVariable("VELMO_AUDIO_OUTPUT").mid(5);
}

// Interleaved stereo samples of a WAV file; empty when it cannot be read.
std::vector<float> readStereo(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (file == nullptr || info.channels != 2) {
        if (file != nullptr) {
            sf_close(file);
        }
        return {};
    }
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// Root mean square of frames [first, first + count) of the left channel.
double rms(const std::vector<float>& stereo, std::size_t first, std::size_t count) {
    double sum = 0.0;
    for (std::size_t frame = first; frame < first + count; ++frame) {
        sum += double(stereo[2 * frame]) * stereo[2 * frame];
    }
    return std::sqrt(sum / double(count));
}

// The start times in seconds of the first and the last 50 ms of the recording whose RMS exceeds `level`;
// both -1 when none does.
std::pair<double, double> loudWindows(const std::vector<float>& stereo, double level) {
    constexpr std::size_t window = 2205;
    std::pair<double, double> found{-1.0, -1.0};
    for (std::size_t first = 0; first + window <= stereo.size() / 2; first += window) {
        if (rms(stereo, first, window) > level) {
            const double seconds = double(first) / kClipSampleRate;
            found = {found.first < 0.0 ? seconds : found.first, seconds};
        }
    }
    return found;
}

void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void typeInto(QLineEdit* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, text);
}

TEST(LocalClip, IsExactlyTheRequestedLengthWithABeatOnEveryBeat) {
    struct Case {
        double bpm;
        qint64 bars;
        qint64 beatsPerBar;
        qint64 frames;
    };
    // Frames: bars × beats per bar × 60 / bpm × 44,100, rounded.
    const Case cases[] = {
        {120.0, 2, 4, 176'400}, {97.3, 3, 3, 244'748}, {174.0, 1, 7, 106'448}, {60.0, 1, 4, 176'400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        EXPECT_EQ(clipFrames(c.bpm, c.bars, c.beatsPerBar), c.frames);
        const auto wav = renderPatternClip(c.bpm, c.bars, c.beatsPerBar);
        ASSERT_TRUE(wav.has_value());
        // A 44-byte header, then 16-bit stereo frames.
        ASSERT_EQ(wav->size(), 44 + 4 * c.frames);
        std::vector<float> stereo(2 * c.frames);
        for (qint64 index = 0; index < 2 * c.frames; ++index) {
            qint16 sample;
            std::memcpy(&sample, wav->constData() + 44 + 2 * index, 2);
            stereo[index] = sample / 32768.0f;
        }
        // Every beat starts with a hit: the 30 ms after it are far louder than the 30 ms before it.
        const double beatFrames = 60.0 / c.bpm * kClipSampleRate;
        const std::size_t window = 1323;
        for (qint64 beat = 1; beat < c.bars * c.beatsPerBar; ++beat) {
            const auto onset = static_cast<std::size_t>(std::llround(beat * beatFrames));
            EXPECT_GT(rms(stereo, onset, window), 3 * rms(stereo, onset - window, window)) << "beat " << beat;
        }
    }
    for (const auto refused :
         {renderPatternClip(0.0, 2, 4), renderPatternClip(std::nan(""), 2, 4), renderPatternClip(120.0, 0, 4),
          renderPatternClip(120.0, 2, 0), renderPatternClip(1.0, 1000, 64)}) {
        EXPECT_FALSE(refused.has_value());
    }
}

class LocalStudio : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(services_.isReady());
    }
    void TearDown() override {
        stop();
        platform::UserDefaults::standard().remove(
            QString::fromLatin1(playback::LinkTransportSync::kStartStopDefaultsKey));
        ScreenTest::TearDown();
    }

    // Starts the application as the launcher does, in a window of its default size.
    void start() {
        app_ = std::make_unique<entry::ApplicationInstance>();
        app_->window().resize(entry::MainWindow::defaultSize);
        app_->show({});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app_->window()));
    }
    // Ends it as quitting does: the window, the studio and its audio host go.
    void stop() {
        app_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SignInGate& gate() { return app_->gate(); }
    bool reaches(SignInGate::State state) {
        return QTest::qWaitFor([&] { return gate().state() == state; }, kPatienceMs);
    }
    entry::SignedInStudio& studio() { return *qobject_cast<entry::SignedInStudio*>(gate().studio()); }
    playback::MixerController& controller() { return studio().mixerView()->controller(); }
    entry::CreditBalanceButton& credits() { return *studio().accountBar()->creditBalance(); }

    // The window near its bottom-left corner is drawn in `role` in each scheme: the sign-in views on the
    // surface colour, the studio and the restoring page on the background.
    void expectBackgrounds(const std::pair<QImage, QImage>& shots, const views::kit::ColorRole& role) {
        const QPoint corner(3, shots.first.height() - 3);
        EXPECT_TRUE(colorsClose(shots.first.pixelColor(corner), role.resolve(platform::ColorScheme::light)));
        EXPECT_TRUE(colorsClose(shots.second.pixelColor(corner), role.resolve(platform::ColorScheme::dark)));
    }

    LocalServices services_{QStringLiteral("com.example.localstudio")};
    std::unique_ptr<entry::ApplicationInstance> app_;
};

TEST_F(LocalStudio, SignInGenerateAndPlayThenTheTrackSoundsAndACreditIsSpent) {
    start();
    ASSERT_TRUE(reaches(SignInGate::State::signedOut));
    entry::AuthGateView* view = gate().authGateView();
    ASSERT_NE(view, nullptr);
    expectBackgrounds(writeScreenshots(app_->window(), QStringLiteral("local-sign-in")),
                      StudioPalette::surface);
    click(view->footerToggle());
    ASSERT_EQ(view->authMode(), entry::AuthMode::signUp);
    expectBackgrounds(writeScreenshots(app_->window(), QStringLiteral("local-sign-up")),
                      StudioPalette::surface);
    click(view->footerToggle());
    ASSERT_EQ(view->authMode(), entry::AuthMode::signInOrUp);

    typeInto(view->flow()->emailField(), LocalServices::userEmail);
    typeInto(view->flow()->passwordField(), LocalServices::userPassword);
    click(view->flow()->continueButton());
    ASSERT_TRUE(reaches(SignInGate::State::signedIn)) << view->flow()->errorText().toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return credits().balance() == LocalGateway::kInitialCredits; }, kPatienceMs));
    expectBackgrounds(writeScreenshots(app_->window(), QStringLiteral("local-studio")),
                      StudioPalette::background);

    // A prompt on the drums, then Generate.
    views::studio::StudioChannelCard* drums = nullptr;
    for (auto* card : studio().findChildren<views::studio::StudioChannelCard*>()) {
        if (card->track() == model::TrackID::drums) {
            drums = card;
        }
    }
    ASSERT_NE(drums, nullptr);
    typeInto(drums->promptField()->lineEdit(), QStringLiteral("four on the floor"));
    QTest::keyClick(drums->promptField()->lineEdit(), Qt::Key_Return);
    click(drums->generateControl()->generateButton());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& track = controller().session().tracks.value(model::TrackID::drums);
            return track.clip.has_value() && !controller().isBusy(model::TrackID::drums);
        },
        kPatienceMs));
    EXPECT_EQ(services_.gateway().clipCount(), 1);
    QStringList prompts;
    QJsonObject music;
    for (const auto& request : services_.gateway().requests()) {
        if (request.path == "/api/generation/stem") {
            prompts << request.json().value("prompt").toString();
            music = request.json().value("musicContext").toObject();
        }
    }
    EXPECT_EQ(prompts, QStringList{"four on the floor"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return credits().balance() == LocalGateway::kInitialCredits - 1; },
                                kPatienceMs));

    // The clip the track holds is exactly as long as the request asked: the loop's bars at the session's
    // tempo.
    const model::TrackState drumsTrack = controller().session().tracks.value(model::TrackID::drums);
    EXPECT_EQ(music.value("bars").toInt(), drumsTrack.loopBars);
    EXPECT_EQ(music.value("bpm").toDouble(), controller().session().music.bpm);
    SF_INFO clipInfo{};
    SNDFILE* clipFile =
        sf_open(drumsTrack.clip->fileURL.toLocalFile().toLocal8Bit().constData(), SFM_READ, &clipInfo);
    ASSERT_NE(clipFile, nullptr);
    sf_close(clipFile);
    EXPECT_EQ(clipInfo.frames, clipFrames(music.value("bpm").toDouble(), music.value("bars").toInt(),
                                          music.value("beatsPerBar").toInt()));

    // Play for two and a half beats of the engine's transport: at least two kicks.
    views::studio::StudioTransportShelf* shelf = studio().findChild<views::studio::StudioTransportShelf*>();
    ASSERT_NE(shelf, nullptr);
    click(shelf->playButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller().isPlaying(); }, kPatienceMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return velmo_engine_transport_get_beat_position(controller().engine().engine()) >= 2.5; },
        kPatienceMs));
    click(shelf->stopButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller().isPlaying(); }, kPatienceMs));

    // Quitting closes the recording.
    stop();
    const std::vector<float> played = readStereo(recordingPath());
    ASSERT_GT(played.size(), 2u * 44100u);
    // The pattern's hits stand far above the null output's zeros, and they span more than one beat, so the
    // loop played on rather than sounding once.
    const auto [first, last] = loudWindows(played, 0.02);
    ASSERT_GE(first, 0.0) << "the null output's recording is silent";
    EXPECT_GE(last - first, 0.5);
}

TEST_F(LocalStudio, AStoredSignInIsRestoredAndTheLinkPreferenceIsTheSettingsOne) {
    // The preference as the settings screen's store holds it, before the studio exists.
    auto& defaults = platform::UserDefaults::standard();
    const QString key = QString::fromLatin1(playback::LinkTransportSync::kStartStopDefaultsKey);
    defaults.setValue(key, true);

    // While the service takes its time, the window says so.
    ASSERT_TRUE(services_.signInLocalUser());
    services_.authService().clientDelayMs = 60'000;
    start();
    EXPECT_EQ(gate().state(), SignInGate::State::restoring);
    expectBackgrounds(writeScreenshots(app_->window(), QStringLiteral("local-restoring")),
                      StudioPalette::background);
    EXPECT_EQ(gate().state(), SignInGate::State::restoring);
    stop();

    // The unanswered restore cost the stored credential its validity; a fresh sign-in, then a prompt restore.
    services_.authService().clientDelayMs = 0;
    ASSERT_TRUE(services_.signInLocalUser());
    start();
    ASSERT_TRUE(reaches(SignInGate::State::signedIn));
    EXPECT_TRUE(controller().startStopSyncEnabled());
    EXPECT_TRUE(controller().transportSync().startStopSyncEnabled());

    // Switched off in the studio, it is off in the settings' store and in the next studio.
    controller().setStartStopSyncEnabled(false);
    EXPECT_FALSE(defaults.boolValue(key, true));
    stop();
    start();
    ASSERT_TRUE(reaches(SignInGate::State::signedIn));
    EXPECT_FALSE(controller().startStopSyncEnabled());
    EXPECT_FALSE(controller().transportSync().startStopSyncEnabled());
}

}  // namespace
}  // namespace velmo::tools::local

// The test's own main: a QApplication on the window system it was given (a private Xvfb display from the
// test's wrapper, or offscreen), a private home folder for every setting, stored sign-in and cache, and the
// null output recording to a file.
int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) {
        return 1;
    }
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    const QString runtime = home.path() + "/runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("VELMO_AUDIO_OUTPUT", ("null:" + home.path() + "/played.wav").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
