// The application end to end as the local launcher runs it: the real window, gate, studio, gateway and
// authentication clients against the loopback stand-ins, driven by real keys and clicks. Sign in, type a
// prompt, generate, play: the null output's recording carries the clip and the credit balance goes down.
// Also the restore of a stored sign-in and the Link preference kept in the store the settings screen uses.
// Screenshots of every screen in both schemes. This file holds the test binary's main.

#include "local_studio/launcher/Services.h"
#include "local_studio/tests/FakeAuthStandIn.h"
#include "support/screens/ScreenTestSupport.h"
#include "support/signals.h"

#include "entry/ApplicationInstance.h"
#include "entry/SignInGate.h"
#include "entry/SignedInStudio.h"
#include "platform/UserDefaults.h"
#include "playback/LinkTransportSync.h"
#include "playback/MixerController.h"
#include "render/RenderStore.h"
#include "shell/StudioShellView.h"
#include "shell/StudioTabBar.h"
#include "views/account/AccountBar.h"
#include "views/account/AccountMenuButton.h"
#include "views/account/CreditBalanceButton.h"
#include "views/auth/AuthFlowView.h"
#include "views/auth/AuthGateView.h"
#include "views/kit/Popover.h"
#include "views/kit/Sheet.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioPalette.h"
#include "views/render/StudioRenderView.h"
#include "views/standard/MixerView.h"
#include "views/studio/PickerSheetContent.h"
#include "views/studio/StemSeparationPicker.h"
#include "views/studio/StemSlotRow.h"
#include "views/studio/StudioAuditionPicker.h"
#include "views/studio/StudioAuditionSlotRow.h"
#include "views/studio/StudioChannelCard.h"
#include "views/studio/StudioEditActions.h"
#include "views/studio/StudioGenerateControl.h"
#include "views/studio/StudioPickerSheets.h"
#include "views/studio/StudioTransportShelf.h"
#include "views/studio/TrackPromptField.h"
#include "views/track/MusicEditPopoverContent.h"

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

namespace velmo::local_studio {
namespace {

using namespace velmo::test::screens;
using entry::SignInGate;
using views::kit::StudioPalette;

constexpr int kPatienceMs = 60'000;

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
            const double seconds = double(first) / music::kSampleRate;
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

    // Starts the application as the launcher does (the local user's sign-in offered in the sign-in view), in
    // a window of its default size.
    void start() {
        app_ = std::make_unique<entry::ApplicationInstance>(services_.localSignIn());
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
    views::account::CreditBalanceButton& credits() { return *studio().accountBar()->creditBalance(); }
    views::studio::StudioChannelCard* card(model::TrackID track) {
        for (auto* card : studio().findChildren<views::studio::StudioChannelCard*>()) {
            if (card->track() == track) {
                return card;
            }
        }
        return nullptr;
    }
    std::optional<model::Clip> clipOf(model::TrackID track) {
        return controller().session().tracks.value(track).clip;
    }
    // Waits until the track holds a clip other than `previous` and is no longer busy.
    bool settles(model::TrackID track, const QUuid& previous = {}) {
        return QTest::qWaitFor(
            [&] {
                const auto clip = clipOf(track);
                return clip && clip->id != previous && !controller().isBusy(track);
            },
            kPatienceMs);
    }
    // Starts the edit of the card's open popover with its confirm button.
    void confirmOpenPopover(model::TrackID track) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return card(track)->editActions()->openPopover() != nullptr; },
                                    kPatienceMs));
        auto* content =
            card(track)->editActions()->openPopover()->findChild<views::track::MusicEditPopoverContent*>();
        ASSERT_NE(content, nullptr);
        ASSERT_TRUE(content->canConfirm()) << content->description().toStdString();
        click(content->confirmButton());
    }

    // The sign-in card has taken the height of what it shows now (its layout follows a step later).
    static bool cardSettles(QWidget& card) {
        return QTest::qWaitFor([&] { return card.height() == card.sizeHint().height(); }, kPatienceMs);
    }

    // The window near its bottom-left corner is drawn in `role` in each scheme: the sign-in views on the
    // surface colour, the studio and the restoring page on the background.
    void expectBackgrounds(const std::pair<QImage, QImage>& shots, const views::kit::ColorRole& role) {
        const QPoint corner(3, shots.first.height() - 3);
        EXPECT_TRUE(colorsClose(shots.first.pixelColor(corner), role.resolve(platform::ColorScheme::light)));
        EXPECT_TRUE(colorsClose(shots.second.pixelColor(corner), role.resolve(platform::ColorScheme::dark)));
    }

    QTemporaryDir dataFolder_;
    // A sheet is drawn in the surface colour of each scheme, a little inside its left edge.
    static void expectSurface(const std::pair<QImage, QImage>& shots) {
        const QPoint edge(12, shots.first.height() / 2);
        EXPECT_TRUE(colorsClose(shots.first.pixelColor(edge),
                                StudioPalette::surface.resolve(platform::ColorScheme::light)));
        EXPECT_TRUE(colorsClose(shots.second.pixelColor(edge),
                                StudioPalette::surface.resolve(platform::ColorScheme::dark)));
    }

    // The fake, so a test can hold the restore back.
    FakeAuthStandIn* auth_ = nullptr;
    Services services_{QStringLiteral("com.example.localstudio"), dataFolder_.path(), fakeAuthInto(auth_)};
    std::unique_ptr<entry::ApplicationInstance> app_;
};

TEST_F(LocalStudio, SignInGenerateAndPlayThenTheTrackSoundsAndACreditIsSpent) {
    start();
    ASSERT_TRUE(reaches(SignInGate::State::signedOut));
    views::auth::AuthGateView* view = gate().authGateView();
    ASSERT_NE(view, nullptr);
    // The stand-in serves the password alone: once it has said so, the view offers no e-mail code, no reset
    // and no new account, and the local user's own sign-in comes first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->flow()->environment().has_value(); }, kPatienceMs));
    EXPECT_TRUE(view->flow()->visibleLinks().isEmpty());
    EXPECT_TRUE(view->footer()->isHidden());
    EXPECT_TRUE(view->flow()->socialButtons().isEmpty());
    EXPECT_EQ(view->flow()->firstPage()->title(), QStringLiteral("Sign in"));
    ASSERT_TRUE(cardSettles(*view->flow()));
    expectBackgrounds(writeScreenshots(app_->window(), QStringLiteral("local-sign-in")),
                      StudioPalette::background);

    typeInto(view->flow()->emailField(), Services::userEmail);
    typeInto(view->flow()->passwordField(), services_.userPassword());
    click(view->flow()->continueButton());
    ASSERT_TRUE(reaches(SignInGate::State::signedIn)) << view->flow()->errorText().toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return credits().balance() == Library::kInitialCredits; }, kPatienceMs));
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
    // The library holds the clip, made for the prompt and the session's music.
    const QList<LibraryClip>& library = services_.gateway().library().clips();
    ASSERT_EQ(library.size(), 1);
    EXPECT_EQ(library.front().prompt, QStringLiteral("four on the floor"));
    const QJsonObject music = library.front().musicContext;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return credits().balance() == Library::kInitialCredits - 1; }, kPatienceMs));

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
    EXPECT_EQ(clipInfo.frames, music::clipFrames(music.value("bpm").toDouble(), music.value("bars").toInt(),
                                                 music.value("beatsPerBar").toInt()));

    // Play for two and a half beats of the drums' loop, as its published playhead shows: at least two kicks.
    views::studio::StudioTransportShelf* shelf = studio().findChild<views::studio::StudioTransportShelf*>();
    ASSERT_NE(shelf, nullptr);
    click(shelf->playButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller().isPlaying(); }, kPatienceMs));
    const double loopBeats =
        static_cast<double>(drumsTrack.loopBars * controller().session().music.beatsPerBar);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& playheads = controller().playbackPresentation().snapshot().playheads;
            return playheads.value(model::TrackID::drums) * loopBeats >= 2.5;
        },
        kPatienceMs));
    click(shelf->stopButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller().isPlaying(); }, kPatienceMs));

    // Quitting closes the recording.
    stop();
    const std::vector<float> played = readLeftChannel(recordingPath());
    ASSERT_GT(played.size(), 44100u);
    // The pattern stands far above the null output's zeros (-46 dBFS, well under the quietest stretch of any
    // generated kit after the mix's headroom) and sounds on for two beats, so the loop played on rather than
    // sounding once.
    const auto [first, last] = loudWindows(played, 0.005);
    ASSERT_GE(first, 0.0) << "the null output's recording is silent";
    const double secondsPerBeat = 60.0 / music.value("bpm").toDouble();
    EXPECT_GE(last - first + 0.05, 2.0 * secondsPerBeat);
}

TEST_F(LocalStudio, AfterSignOutTheLocalUserSignsInAgainFromTheViewWithoutThePasswordAndGenerates) {
    ASSERT_TRUE(services_.signInLocalUser());
    start();
    ASSERT_TRUE(reaches(SignInGate::State::signedIn));

    // Once the studio has shown the balance, as a user sees it before reaching for the menu.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return credits().balance() == Library::kInitialCredits; }, kPatienceMs));
    // "Sign out" in the account menu, as a user picks it.
    views::account::AccountMenuButton* menu = studio().accountBar()->accountMenu();
    click(menu);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu->accountMenu()));
    QAction* signOut = nullptr;
    for (QAction* action : menu->accountMenu()->actions()) {
        signOut = action->text() == QStringLiteral("Sign out") ? action : signOut;
    }
    ASSERT_NE(signOut, nullptr);
    QTest::mouseClick(menu->accountMenu(), Qt::LeftButton, {},
                      menu->accountMenu()->actionGeometry(signOut).center());
    ASSERT_TRUE(reaches(SignInGate::State::signedOut));

    // The view offers the local user's sign-in and nothing the stand-in would refuse.
    views::auth::AuthFlowView* flow = gate().authGateView()->flow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow->environment().has_value(); }, kPatienceMs));
    EXPECT_TRUE(flow->visibleLinks().isEmpty());
    EXPECT_TRUE(gate().authGateView()->footer()->isHidden());
    views::kit::StudioButton* offered = nullptr;
    for (auto* button : flow->findChildren<views::kit::StudioButton*>()) {
        offered = button->text() == QStringLiteral("Sign in as ") + Services::userEmail ? button : offered;
    }
    ASSERT_NE(offered, nullptr);
    ASSERT_TRUE(offered->isVisible());
    ASSERT_TRUE(cardSettles(*flow));
    expectBackgrounds(writeScreenshots(app_->window(), QStringLiteral("local-signed-out")),
                      StudioPalette::background);

    // One click, no password typed, no restart: the studio is back and generates.
    click(offered);
    ASSERT_TRUE(reaches(SignInGate::State::signedIn)) << flow->errorText().toStdString();
    views::studio::StudioChannelCard* drums = card(model::TrackID::drums);
    ASSERT_NE(drums, nullptr);
    typeInto(drums->promptField()->lineEdit(), QStringLiteral("broken beat"));
    QTest::keyClick(drums->promptField()->lineEdit(), Qt::Key_Return);
    click(drums->generateControl()->generateButton());
    ASSERT_TRUE(settles(model::TrackID::drums));
    ASSERT_EQ(services_.gateway().library().clips().size(), 1);
    EXPECT_EQ(services_.gateway().library().clips().front().prompt, QStringLiteral("broken beat"));
}

TEST_F(LocalStudio, FourInstrumentsThenVariationsATransformASectionEditStemsAndTheirRender) {
    ASSERT_TRUE(services_.signInLocalUser());
    start();
    ASSERT_TRUE(reaches(SignInGate::State::signedIn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller().supportsStemSeparation(); }, kPatienceMs));

    // Loops of 4 bars at 90 BPM (10.7 s): long enough for variations, short enough to make quickly.
    controller().setBPM(90.0);
    for (const auto track : model::allCases<model::TrackID>()) {
        controller().setLoopBars(4, track);
    }

    // Four tracks, four instruments, each from its own prompt.
    const std::pair<model::TrackID, QString> prompts[] = {
        {model::TrackID::drums, QStringLiteral("punchy drum beat")},
        {model::TrackID::bass, QStringLiteral("deep sub bass")},
        {model::TrackID::melody, QStringLiteral("warm piano chords")},
        {model::TrackID::texture, QStringLiteral("ambient drone with a vocal line")}};
    for (const auto& [track, prompt] : prompts) {
        typeInto(card(track)->promptField()->lineEdit(), prompt);
        QTest::keyClick(card(track)->promptField()->lineEdit(), Qt::Key_Return);
        click(card(track)->generateControl()->generateButton());
    }
    for (const auto& [track, prompt] : prompts) {
        ASSERT_TRUE(settles(track)) << prompt.toStdString();
    }
    EXPECT_EQ(services_.gateway().library().clips().size(), 4);

    // Variations of the bass: four candidates arrive, the third is auditioned and kept.
    const model::Clip bass = *clipOf(model::TrackID::bass);
    click(card(model::TrackID::bass)->editActions()->variantsButton());
    views::studio::StudioPickerSheets* sheets =
        app_->window().findChild<views::studio::StudioPickerSheets*>();
    ASSERT_NE(sheets, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& rows = sheets->auditionPicker()->rows();
            return rows.size() == 4 && std::all_of(rows.begin(), rows.end(), [](const auto* row) {
                       return row->slot().phase.kind() == model::VariationPhase::Case::ready;
                   });
        },
        kPatienceMs));
    ASSERT_TRUE(sheets->auditionSheet()->isVisible());
    click(sheets->auditionPicker()->rows()[2]);
    expectSurface(writeScreenshots(*sheets->auditionSheet(), QStringLiteral("local-variations")));
    click(sheets->auditionPicker()->keepButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller().session().audition.isChoosing(); }, kPatienceMs));
    EXPECT_NE(clipOf(model::TrackID::bass)->id, bass.id);

    // A transform of the chords, from the transform popover.
    const model::Clip chords = *clipOf(model::TrackID::melody);
    click(card(model::TrackID::melody)->editActions()->transformButton());
    confirmOpenPopover(model::TrackID::melody);
    ASSERT_TRUE(settles(model::TrackID::melody, chords.id));

    // A section edit of the drums' bars 3–4 of 4: bars 1–2 stay as they were, sample for sample.
    const model::Clip drums = *clipOf(model::TrackID::drums);
    // Read now: the studio deletes a clip's file once another replaces it.
    const std::vector<float> before = readLeftChannel(drums.fileURL.toLocalFile());
    controller().setSection(model::Trim{0.5, 1.0}, model::TrackID::drums);
    click(card(model::TrackID::drums)->editActions()->sectionButton());
    confirmOpenPopover(model::TrackID::drums);
    ASSERT_TRUE(settles(model::TrackID::drums, drums.id));
    const std::vector<float> after = readLeftChannel(clipOf(model::TrackID::drums)->fileURL.toLocalFile());
    ASSERT_EQ(after.size(), before.size());
    const std::size_t half = before.size() / 2;
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + half, before.begin()));
    EXPECT_FALSE(std::equal(after.begin() + half, after.end(), before.begin() + half));

    // The texture's four stems, separated, each auditioned in turn, the last one kept.
    click(card(model::TrackID::texture)->editActions()->separateButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheets->stemSheet()->isVisible(); }, kPatienceMs));
    ASSERT_EQ(sheets->stemPicker()->rows().size(), 4);
    // The picker builds its rows anew on every change: look each one up when it is needed.
    for (int row = 0; row < 4; ++row) {
        click(sheets->stemPicker()->rows()[row]->actionButton());
    }
    const auto stems = [&]() -> const auto& {
        return controller().stemSeparation().choosingState();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return stems() &&
                   std::all_of(stems()->stemSlots.begin(), stems()->stemSlots.end(), [](const auto& slot) {
                       return slot.phase.kind() == model::StemSlotPhase::Case::ready;
                   });
        },
        kPatienceMs));
    for (const auto stem : model::allCases<model::StemPart>()) {
        views::studio::StemSlotRow* row =
            sheets->stemPicker()->rows()[model::allCases<model::StemPart>().indexOf(stem)];
        click(row->auditionLabel());
        EXPECT_TRUE(QTest::qWaitFor([&] { return stems() && stems()->active == stem; }, kPatienceMs));
    }
    expectSurface(writeScreenshots(*sheets->stemSheet(), QStringLiteral("local-stems")));
    click(sheets->stemPicker()->keepButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller().stemSeparation().isChoosing(); }, kPatienceMs));

    // Every clip made cost a credit: four generations, four variations, a transform and a section edit.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return credits().balance() == Library::kInitialCredits - 10; }, kPatienceMs));

    // The Render tab renders all four stems.
    auto* shell = app_->window().findChild<shell::StudioShellView*>();
    ASSERT_NE(shell, nullptr);
    QTest::mouseClick(shell->tabBar(), Qt::LeftButton, {},
                      shell->tabBar()->itemRect(shell::StudioTab::render).center());
    auto* render = qobject_cast<views::render::StudioRenderView*>(shell->screen(shell::StudioTab::render));
    ASSERT_NE(render, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return render->isVisible(); }, kPatienceMs));
    click(render->renderAllButton());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& outputs = shell->renderStore().outputs();
            return outputs.size() == 4 && std::all_of(outputs.begin(), outputs.end(), [](const auto& output) {
                       return output.status.kind() == render::RenderOutput::Status::Kind::ready;
                   });
        },
        kPatienceMs));
    expectBackgrounds(writeScreenshots(app_->window(), QStringLiteral("local-render")),
                      StudioPalette::background);
}

TEST_F(LocalStudio, AStoredSignInIsRestoredAndTheLinkPreferenceIsTheSettingsOne) {
    // The preference as the settings screen's store holds it, before the studio exists.
    auto& defaults = platform::UserDefaults::standard();
    const QString key = QString::fromLatin1(playback::LinkTransportSync::kStartStopDefaultsKey);
    defaults.setValue(key, true);

    // While the service takes its time, the window says so.
    ASSERT_TRUE(services_.signInLocalUser());
    auth_->service.clientDelayMs = 60'000;
    start();
    EXPECT_EQ(gate().state(), SignInGate::State::restoring);
    expectBackgrounds(writeScreenshots(app_->window(), QStringLiteral("local-restoring")),
                      StudioPalette::background);
    EXPECT_EQ(gate().state(), SignInGate::State::restoring);
    stop();

    // The unanswered restore cost the stored credential its validity; a fresh sign-in, then a prompt restore.
    auth_->service.clientDelayMs = 0;
    ASSERT_TRUE(services_.signInLocalUser());
    start();
    ASSERT_TRUE(reaches(SignInGate::State::signedIn));
    EXPECT_TRUE(controller().startStopSyncEnabled());

    // Switched off in the studio, it is off in the settings' store and in the next studio.
    controller().setStartStopSyncEnabled(false);
    EXPECT_FALSE(defaults.boolValue(key, true));
    stop();
    start();
    ASSERT_TRUE(reaches(SignInGate::State::signedIn));
    EXPECT_FALSE(controller().startStopSyncEnabled());
}

}  // namespace
}  // namespace velmo::local_studio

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
