// The application end to end as the local launcher runs it: the real window, gate, studio, gateway and
// authentication clients against the loopback stand-ins, driven by real keys and clicks. Sign in, type a
// prompt, generate, play: the null output's recording carries the clip and the credit balance goes down.
// Also the restore of a stored sign-in and the Link preference kept in the store the settings screen uses.
// Screenshots of every screen in both schemes. This file holds the test binary's main.

#include "local/LocalClipRenderer.h"
#include "local/LocalServices.h"
#include "support/screens/ScreenTestSupport.h"
#include "support/signals.h"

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

#include <vector>

namespace velmo::tools::local {
namespace {

using namespace velmo::test::screens;
using entry::SignInGate;
using views::kit::StudioPalette;

constexpr int kPatienceMs = 30'000;

// Where the null output records what the studio played (set by main below).
QString recordingPath() {
    return qEnvironmentVariable("VELMO_AUDIO_OUTPUT").mid(5);
}

// The left channel of a stereo WAV file; empty when it cannot be read.
std::vector<float> readLeftChannel(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (file == nullptr) {
        return {};
    }
    std::vector<float> stereo(static_cast<std::size_t>(info.frames) * 2);
    const sf_count_t frames = info.channels == 2 ? sf_readf_float(file, stereo.data(), info.frames) : 0;
    sf_close(file);
    std::vector<float> left(static_cast<std::size_t>(frames));
    for (std::size_t frame = 0; frame < left.size(); ++frame) {
        left[frame] = stereo[2 * frame];
    }
    return left;
}

// The start times in seconds of the first and the last 50 ms whose RMS exceeds `level`; both -1 when none
// does.
std::pair<double, double> loudWindows(const std::vector<float>& samples, double level) {
    constexpr std::size_t window = 2205;
    std::pair<double, double> found{-1.0, -1.0};
    for (std::size_t first = 0; first + window <= samples.size(); first += window) {
        if (velmo::test::rms(samples.data() + first, window) > level) {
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

    expectBackgrounds(writeScreenshots(app_->window(), QStringLiteral("local-studio-generated")),
                      StudioPalette::background);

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
    const std::vector<float> played = readLeftChannel(recordingPath());
    ASSERT_GT(played.size(), 44100u);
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

// Under LeakSanitizer: the session bus library that Qt's X11 platform loads keeps one buffer it never frees;
// it is not ours and does not grow. Exported, because the runtime looks the hook up by name and this build
// hides symbols by default.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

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
