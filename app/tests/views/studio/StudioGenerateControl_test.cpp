// The Generate capsule: when it can start a generation and what it reads, and the settings popover that
// writes the track's model and generation flags straight into the session.

#include "StudioTestSupport.h"
#include "views/kit/StudioMenu.h"

#include "playback/MixerController.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioFlatSlider.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/StudioGenerateControl.h"
#include "views/studio/StudioGenerateSettingsPopover.h"
#include "views/studio/StudioMenuPicker.h"
#include "views/studio/StudioToggle.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>

namespace velmo::views::studio::test {
namespace {

using model::GenerationModel;
using model::GenerationStatus;
using model::TrackID;

// Drives a real Generate control for the bass track, shown in its own window, with simulated mouse
// and keyboard input and direct session changes. State put into the session must come out in the
// button's text, enabled state and drawn pixels, and clicks in the popover must come back as
// values on the session's track. One test follows those values further, into the request the fake
// client receives. Each test starts from a freshly built control, but the steps inside a test
// build on one another, so their order matters.
class StudioGenerateControlTest : public StudioTest {
protected:
    // The control is added before the window is shown, because the tests click through the window
    // and need the control laid out and on screen.
    void SetUp() override {
        StudioTest::SetUp();
        control = window.add(new StudioGenerateControl(TrackID::bass, controller(), true));
        showWindow(window);
    }

    // Clicks the gear as a user would and hands back the popover's content. The check is an EXPECT
    // because a fatal assertion only compiles in a function returning void, so a failure here does
    // not stop the caller.
    StudioGenerateSettingsPopover* openSettings() {
        clickThroughWindow(*control->settingsButton(), control->settingsButton()->rect().center());
        EXPECT_TRUE(control->isShowingSettings());
        return control->settingsContent();
    }

    // Picks the entry whose text equals the option exactly. If none matches, nothing is clicked
    // and the helper itself reports no failure; the caller's next expectation on the model or the
    // sections has to catch it. The assertions leave this helper only, not the test that called
    // it.
    void choose(StudioMenuPicker* picker, const QString& option) {
        QTest::mouseClick(picker, Qt::LeftButton);
        views::kit::StudioMenu* menu = picker->menu();
        ASSERT_NE(menu, nullptr);
        // The entry's geometry is only useful for a click once the menu is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        for (auto* action : menu->actions()) {
            if (action->text() == option)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        }
        // Lets events queued by the choice run before the caller looks at the result.
        QApplication::processEvents();
    }

    velmo::test::screens::Gallery window;
    StudioGenerateControl* control = nullptr;
};

// The button is enabled only when three conditions hold together: the status is idle or failed,
// the tempo lies in 40 to 240 inclusive, and the prompt has something besides whitespace. A failed
// track can therefore be retried at 120 BPM but not at 241. The text depends on the status alone:
// only the generating row changes it.
TEST_F(StudioGenerateControlTest, IsEnabledAndLabelledByTheStatusTempoAndPrompt) {
    struct Case {
        GenerationStatus status;
        double bpm;
        const char* prompt;
        bool enabled;
        const char* label;
    };
    // The pairs 39/40 and 240/241 pin both tempo limits from either side, with status and prompt
    // unchanged within a pair.
    const Case cases[] = {
        {GenerationStatus::idle(), 120, "deep sub bass", true, "Generate"},
        {GenerationStatus::failed(QStringLiteral("Upstream failed")), 120, "deep sub bass", true, "Generate"},
        {GenerationStatus::queued(3), 120, "deep sub bass", false, "Generate"},
        {GenerationStatus::generating(), 120, "deep sub bass", false, "Generating…"},
        {GenerationStatus::pendingSwap(), 120, "deep sub bass", false, "Generate"},
        {GenerationStatus::idle(), 39, "deep sub bass", false, "Generate"},
        {GenerationStatus::idle(), 40, "deep sub bass", true, "Generate"},
        {GenerationStatus::idle(), 240, "deep sub bass", true, "Generate"},
        {GenerationStatus::idle(), 241, "deep sub bass", false, "Generate"},
        {GenerationStatus::failed(QStringLiteral("x")), 241, "deep sub bass", false, "Generate"},
        {GenerationStatus::idle(), 120, " \n\t ", false, "Generate"},
        {GenerationStatus::idle(), 120, "", false, "Generate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.label << " at " << c.bpm << " BPM, prompt '" << c.prompt << "'");
        // The 39 and 241 rows hold only if the controller keeps an out-of-range tempo instead of
        // clamping it to the nearest limit. Each row sets tempo, status and prompt, so no row
        // depends on the one before it.
        controller().setBPM(c.bpm);
        change(TrackID::bass, [&](model::TrackState& state) {
            state.status = c.status;
            state.prompt = QString::fromUtf8(c.prompt);
        });
        EXPECT_EQ(control->generateButton()->isEnabled(), c.enabled);
        EXPECT_EQ(control->generateButton()->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(control->generateLabelOpacity(), c.enabled ? 1.0 : 0.55);
        // The gear stays usable whatever the state.
        EXPECT_TRUE(control->settingsButton()->isEnabled());
    }
    // As drawn: the label's strokes are white on the accent, or white at 55 % over it.
    for (const bool enabled : {true, false}) {
        // The last row of the table left the tempo at 120, so with an idle status the prompt alone
        // decides whether the button is enabled.
        change(TrackID::bass, [&](model::TrackState& state) {
            state.status = GenerationStatus::idle();
            state.prompt = enabled ? QStringLiteral("sub") : QString();
        });
        for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
            SCOPED_TRACE(enabled ? "enabled" : "disabled");
            useScheme(scheme);
            const QImage image = grabImage(*control);
            // Inside the half's padding, clear of the capsule's rounded end.
            const QRect label = control->generateButton()->geometry().marginsRemoved(QMargins(14, 7, 12, 7));
            // Glyph edges are blended with the background, so the brightest pixel in the label's
            // area stands for the full stroke colour. The search starts from the centre pixel and
            // keeps whichever has the highest grey value.
            QColor brightest = image.pixelColor(label.center());
            for (int y = label.top(); y <= label.bottom(); ++y) {
                for (int x = label.left(); x <= label.right(); ++x) {
                    if (qGray(image.pixel(x, y)) > qGray(brightest.rgb()))
                        brightest = image.pixelColor(x, y);
                }
            }
            QColor white(Qt::white);
            // At 55 % an accent channel of 100 would come out near 0.55 × 255 + 0.45 × 100 = 185,
            // clearly apart from the 255 of an enabled label.
            white.setAlphaF(enabled ? 1.0 : 0.55);
            EXPECT_TRUE(colorsClose(
                brightest, velmo::test::screens::composite(white, kit::StudioPalette::accent.resolve(scheme)),
                6));
        }
    }
    useScheme(platform::ColorScheme::light);
    change(TrackID::bass, [](model::TrackState& state) { state.prompt = QString(); });
    // A disabled Generate half shows the arrow, an enabled one the pointing hand.
    velmo::test::screens::movePointer(*control->generateButton(), {10, 10});
    EXPECT_EQ(velmo::test::screens::windowCursor(*control->generateButton()), Qt::ArrowCursor);
    change(TrackID::bass, [](model::TrackState& state) { state.prompt = QStringLiteral("sub"); });
    // One pixel away from the previous point, so the pointer really moves after the button has
    // become enabled.
    velmo::test::screens::movePointer(*control->generateButton(), {11, 11});
    EXPECT_EQ(velmo::test::screens::windowCursor(*control->generateButton()), Qt::PointingHandCursor);
    EXPECT_EQ(control->settingsButton()->accessibleName(), QStringLiteral("Generation settings"));
}

TEST_F(StudioGenerateControlTest, AClickGeneratesWithTheSettingsChosenInThePopover) {
    change(TrackID::bass,
           [](model::TrackState& state) { state.prompt = QStringLiteral("rubbery acid bass"); });
    auto* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    // The model comes first: the rewrite section is hidden for ElevenLabs and appears with this
    // one.
    choose(settings->modelPicker(), QStringLiteral("Stable Audio 3"));
    EXPECT_EQ(track(TrackID::bass).model, GenerationModel::stableAudio3);
    ASSERT_TRUE(settings->rewriteSection()->isVisible());
    // Must precede the override click below, since turning the override on disables the rewrite
    // toggle.
    QTest::mouseClick(settings->rewriteToggle(), Qt::LeftButton, {},
                      QPoint(6, settings->rewriteToggle()->height() / 2));
    EXPECT_FALSE(track(TrackID::bass).generation.rewritePrompt);
    QTest::mouseClick(settings->overrideEnhancementToggle(), Qt::LeftButton, {},
                      QPoint(6, settings->overrideEnhancementToggle()->height() / 2));
    // The toggle is the inverse of the stored flag: checking the override clears enhancePrompt.
    EXPECT_FALSE(track(TrackID::bass).generation.enhancePrompt);
    QTest::keyClick(settings, Qt::Key_Escape);
    EXPECT_FALSE(control->isShowingSettings());

    // The client's answer is set up before the click, so it is ready when the request arrives.
    harness.client().succeedWithSine(330.0);
    clickThroughWindow(*control->generateButton(), control->generateButton()->rect().center());
    // The press marks the track generating before anything else.
    EXPECT_EQ(control->generateButton()->text(), QStringLiteral("Generating…"));
    EXPECT_FALSE(control->generateButton()->isEnabled());
    // The result arrives later through the event loop, so the test waits until the status is no
    // longer busy before reading the request and the clip.
    ASSERT_TRUE(harness.waitFor([&] { return !track(TrackID::bass).status.isBusy(); }));
    ASSERT_EQ(harness.client().requests().size(), 1u);
    const auto& request = harness.client().requests().front();
    EXPECT_EQ(request.prompt, QStringLiteral("rubbery acid bass"));
    EXPECT_EQ(request.model, GenerationModel::stableAudio3);
    EXPECT_FALSE(request.rewritePrompt);
    EXPECT_FALSE(request.enhancePrompt);
    EXPECT_TRUE(track(TrackID::bass).clip.has_value());
    EXPECT_EQ(control->generateButton()->text(), QStringLiteral("Generate"));
}

// One popover stays open throughout while the session changes beneath it, so this also shows that
// the sections follow the session live and not just when the popover opens.
TEST_F(StudioGenerateControlTest, TheSettingsShowTheSectionsTheTrackHasAndWriteEachFlag) {
    auto* settings = openSettings();
    // A new track: model and prompt framing only, the defaults shown.
    EXPECT_TRUE(settings->modelSection()->isVisible());
    EXPECT_EQ(settings->modelPicker()->shownText(), QStringLiteral("ElevenLabs"));
    EXPECT_FALSE(settings->overrideEnhancementToggle()->isChecked());
    EXPECT_FALSE(settings->rewriteSection()->isVisible());
    EXPECT_FALSE(settings->strengthSection()->isVisible());
    EXPECT_FALSE(settings->noSettingsLine()->isVisible());

    // Override on disables the AI rewrite, which keeps showing its stored value.
    change(TrackID::bass, [](model::TrackState& state) { state.model = GenerationModel::stableAudio3; });
    EXPECT_TRUE(settings->rewriteSection()->isVisible());
    EXPECT_TRUE(settings->rewriteToggle()->isChecked());
    QTest::mouseClick(settings->overrideEnhancementToggle(), Qt::LeftButton, {},
                      QPoint(6, settings->overrideEnhancementToggle()->height() / 2));
    EXPECT_FALSE(settings->rewriteToggle()->isEnabled());
    EXPECT_TRUE(settings->rewriteToggle()->isChecked());
    EXPECT_TRUE(track(TrackID::bass).generation.rewritePrompt);
    // Back to ElevenLabs hides the rewrite without changing it.
    choose(settings->modelPicker(), QStringLiteral("ElevenLabs"));
    EXPECT_FALSE(settings->rewriteSection()->isVisible());
    EXPECT_TRUE(track(TrackID::bass).generation.rewritePrompt);

    // With a clip the variant strength shows; its two stops write subtle and strong.
    putSineClip(TrackID::bass, 110.0, 8);
    ASSERT_TRUE(settings->strengthSection()->isVisible());
    auto* slider = settings->strengthSlider();
    // The slider snaps to the nearer of its two stops. On a slider 200 wide this click lands at
    // 198, by the upper stop, and the later one at 96, just short of the middle, which gives the
    // lower.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 2, slider->height() / 2));
    EXPECT_EQ(track(TrackID::bass).generation.variationAmount, model::VariationAmount::strong);
    EXPECT_EQ(settings->strengthName()->text(), QStringLiteral("Strong"));
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2 - 4, slider->height() / 2));
    EXPECT_EQ(track(TrackID::bass).generation.variationAmount, model::VariationAmount::subtle);
    EXPECT_EQ(settings->strengthName()->text(), QStringLiteral("Subtle"));

    // Busy: every control disabled, the popover still open and readable.
    change(TrackID::bass, [](model::TrackState& state) { state.status = GenerationStatus::pendingSwap(); });
    EXPECT_FALSE(settings->modelPicker()->isEnabled());
    EXPECT_FALSE(settings->overrideEnhancementToggle()->isEnabled());
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_TRUE(control->isShowingSettings());

    velmo::test::screens::writeScreenshots(*settings->window(), QStringLiteral("studio-generate-settings"));
}

// Uses a second window and a control built with false as its last argument, where the fixture
// passes true. Here the model section is hidden, and with no clip on the track the explanatory
// line takes its place.
TEST_F(StudioGenerateControlTest, ATrackWithNothingToSetSaysSo) {
    velmo::test::screens::Gallery other;
    auto* plain = other.add(new StudioGenerateControl(TrackID::texture, controller(), false));
    showWindow(other);
    clickThroughWindow(*plain->settingsButton(), plain->settingsButton()->rect().center());
    auto* settings = plain->settingsContent();
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(settings->modelSection()->isVisible());
    EXPECT_TRUE(settings->noSettingsLine()->isVisible());
    EXPECT_EQ(settings->noSettingsLine()->text(), QStringLiteral("No settings for a new track yet."));
    // Settings written for a track the session does not hold are dropped.
    controller().updateSession([](model::MixerSession& session) { session.tracks.remove(TrackID::texture); });
    QTest::mouseClick(settings->overrideEnhancementToggle(), Qt::LeftButton, {},
                      QPoint(6, settings->overrideEnhancementToggle()->height() / 2));
    // Writing through a map's operator[] would quietly create a default track, so the missing key
    // proves the write was dropped. The toggle also goes back to unchecked, showing the session's
    // state and not the click.
    EXPECT_FALSE(controller().session().tracks.contains(TrackID::texture));
    EXPECT_FALSE(settings->overrideEnhancementToggle()->isChecked());
}

}  // namespace
}  // namespace velmo::views::studio::test
