// The Link menu, status row and phase bar: their texts and colours for every connection state, the phase dot
// and its spoken label, and connecting, disconnecting and the start/stop switch chosen from the menu of a
// controller on a scripted transport synchronisation; and the standard page's tempo row while it follows
// Link.

#include "support/playback/ScriptedTransportSync.h"
#include "support/track/MixerViewTestSupport.h"
#include "views/kit/StudioMenu.h"

#include "views/standard/MixerGlobalControls.h"
#include "views/standard/StandardMixerPage.h"
#include "views/track/LinkPhaseProgress.h"
#include "views/track/LinkStateTexts.h"
#include "views/track/LinkSyncIndicator.h"
#include "views/track/LinkToolbar.h"
#include "views/track/PlatformColors.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace velmo::views::standard::test {
namespace {

using namespace velmo::test::track;

using State = playback::TransportSyncConnectionState;
using velmo::test::ScriptedTransportSync;

// Checks how the Link connection is presented, first in the plain functions that turn a state or
// phase into text, colour and position, then in the toolbar and status row, and last in the whole
// standard page. The widget tests play the network's part by writing to the scripted
// synchronisation and then calling presentationTick(), after which the widgets must have caught
// up. Menu choices travel the other way, through the controller to the same object, where its
// counters and flags record them. Those choices must show at once, without a tick.
struct StateCase {
    State state;
    QString menuTitle;
    QString status;
    // A colour role and not a finished colour, because each row is resolved once for light and
    // once for dark. It is a reference, so the role it names has to outlive the table.
    const kit::ColorRole& color;
};

TEST(LinkStateTexts, EachConnectionStateHasItsLabelStatusLineAndColour) {
    // The counts cover the wording's edges: only 1 takes the singular, 0 takes the plural, and
    // 12000 is written without a thousands separator. A failure keeps its reason out of the short
    // menu title and gives it as the whole status line.
    const StateCase cases[] = {
        {State::connected(1), "Link 1", "Link synchronized · 1 peer", track::PlatformColors::green},
        {State::connected(3), "Link 3", "Link synchronized · 3 peers", track::PlatformColors::green},
        {State::connected(0), "Link 0", "Link synchronized · 0 peers", track::PlatformColors::green},
        {State::connected(12000), "Link 12000", "Link synchronized · 12000 peers",
         track::PlatformColors::green},
        {State::failed("Port 20808 is in use"), "Link unavailable", "Port 20808 is in use",
         track::PlatformColors::red},
        {State::connecting(), "Link…", "Connecting to Link…", track::PlatformColors::orange},
        {State::disabled(), "Link", "Link disconnected", track::PlatformColors::secondaryLabel},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(track::linkMenuTitle(test.state), test.menuTitle);
        EXPECT_EQ(track::connectionStatusText(test.state), test.status);
        for (const auto scheme : {kit::ColorScheme::light, kit::ColorScheme::dark})
            EXPECT_EQ(track::connectionStateColor(test.state, scheme), test.color.resolve(scheme));
    }
}

// dotLeft is the dot's left edge, not its centre, hence the 4 px taken off in the table.
struct PhaseCase {
    double phase;
    double dotLeft;
    QString label;
};

// The left edge is width * phase / 4 - 4, kept between 0 and width - 4. On a bar 112 px wide,
// phase 1.5 puts the centre at 42 and the edge at 38. Phase 0 would give -4 and is held at 0,
// while phase 6 would overshoot and stays at width - 4. The label is not limited in this way: it
// is the phase plus one, so 6 reads as beat 7.0 and -1 as beat 0.0.
TEST(LinkPhaseProgressGeometry, TheDotsCentreFollowsThePhaseWithinTheQuantum) {
    const double w = track::LinkPhaseProgress::kWidth;
    const PhaseCase cases[] = {
        {0.0, 0.0, "Ableton Link phase: beat 1.0 of 4"},  // held at the left edge
        {1.5, w * 0.375 - 4, "Ableton Link phase: beat 2.5 of 4"},
        {2.0, w / 2 - 4, "Ableton Link phase: beat 3.0 of 4"},  // centre at the middle
        {4.0, w - 4, "Ableton Link phase: beat 5.0 of 4"},
        {6.0, w - 4, "Ableton Link phase: beat 7.0 of 4"},  // never past the end
        {-1.0, 0.0, "Ableton Link phase: beat 0.0 of 4"},
    };
    for (const auto& test : cases) {
        EXPECT_DOUBLE_EQ(track::LinkPhaseProgress::dotLeft(w, test.phase), test.dotLeft) << test.phase;
        EXPECT_EQ(track::linkPhaseAccessibilityLabel(test.phase), test.label);
    }
}

// The harness's controller, whose Link is the harness's scripted transport synchronisation.
class LinkControlsTest : public MixerViewTest {
protected:
    // Opens the toolbar's menu with a real click and returns its item texts.
    QStringList openMenu(track::LinkToolbar& toolbar) {
        clickThroughWindow(toolbar, toolbar.rect().center());
        // The menu may appear only after the click has been handled, so this waits for it. It is
        // an EXPECT because the ASSERT macros return without a value and cannot be used in a
        // function that returns a list.
        EXPECT_TRUE(harness().waitFor([&] { return toolbar.linkMenu()->isVisible(); }));
        QStringList texts;
        for (auto* action : toolbar.linkMenu()->actions())
            texts << action->text();
        return texts;
    }
    // Picks the item whose text matches exactly. The menu has to be open already, so callers run
    // openMenu() first: the click needs the menu's native window and the item's laid-out position.
    void choose(track::LinkToolbar& toolbar, const QString& text) {
        views::kit::StudioMenu& menu = *toolbar.linkMenu();
        for (auto* action : menu.actions()) {
            if (action->text() == text) {
                QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, {},
                                  menu.actionGeometry(action).center());
                // Lets the chosen action and whatever it queued run before returning, so callers
                // can check the result on their next line.
                QApplication::processEvents();
                return;
            }
        }
        // Reached only when no item matched. It fails the test under the missing item's name but
        // does not stop it.
        ADD_FAILURE() << "no menu item " << text.toStdString();
    }

    // Bound while the fixture is being built, which works because the base class that provides
    // harness() is constructed first.
    ScriptedTransportSync& sync = harness().transportSync();
};

TEST_F(LinkControlsTest, TheMenuConnectsDisconnectsAndShowsTheNewStateAtOnce) {
    track::LinkToolbar toolbar(controller());
    showWindow(toolbar);
    EXPECT_EQ(toolbar.text(), "Link");
    EXPECT_EQ(openMenu(toolbar), (QStringList{"Connect to Link", "Start/Stop Sync"}));
    choose(toolbar, "Connect to Link");
    EXPECT_EQ(sync.connects, 1);
    EXPECT_EQ(toolbar.text(), "Link…") << "the state shows without waiting for the timer";

    // While connecting the menu still offers to connect, and connects again.
    sync.afterConnect = State::connected(2);
    EXPECT_EQ(openMenu(toolbar), (QStringList{"Connect to Link", "Start/Stop Sync"}));
    choose(toolbar, "Connect to Link");
    EXPECT_EQ(sync.connects, 2);
    EXPECT_EQ(toolbar.text(), "Link 2");

    EXPECT_EQ(openMenu(toolbar), (QStringList{"Disconnect Link", "Start/Stop Sync"}));
    choose(toolbar, "Disconnect Link");
    EXPECT_EQ(sync.disconnects, 1);
    EXPECT_EQ(toolbar.text(), "Link");

    // A failure names its reason under the items; connecting again starts a new attempt.
    sync.current = State::failed("Network unavailable");
    controller().presentationTick();
    EXPECT_EQ(toolbar.text(), "Link unavailable");
    EXPECT_EQ(openMenu(toolbar), (QStringList{"Connect to Link", "Start/Stop Sync", "Network unavailable"}));
    // The reason is there to be read, not chosen, so it is the last item and disabled.
    EXPECT_FALSE(toolbar.linkMenu()->actions().back()->isEnabled());
    choose(toolbar, "Connect to Link");
    EXPECT_EQ(sync.connects, 3);
}

TEST_F(LinkControlsTest, TheStartStopSwitchGoesThroughTheController) {
    track::LinkToolbar toolbar(controller());
    showWindow(toolbar);
    openMenu(toolbar);
    // Index 1 is the switch in the item order checked in the test above. The menu is opened afresh
    // before each look at the check mark, so what is read is the state it shows on opening.
    EXPECT_FALSE(toolbar.linkMenu()->actions()[1]->isChecked());
    choose(toolbar, "Start/Stop Sync");
    // Both ends are checked: the synchronisation received the setting, and the controller reports
    // the same.
    EXPECT_TRUE(sync.startStopSync);
    EXPECT_TRUE(controller().startStopSyncEnabled());
    openMenu(toolbar);
    EXPECT_TRUE(toolbar.linkMenu()->actions()[1]->isChecked());
    choose(toolbar, "Start/Stop Sync");
    EXPECT_FALSE(controller().startStopSyncEnabled());
}

TEST_F(LinkControlsTest, TheStatusRowShowsThePhaseBarOnlyWhileConnectedAndItsDotFollowsThePhase) {
    Gallery gallery;
    auto* toolbar = gallery.add(new track::LinkToolbar(controller()));
    auto* indicator = gallery.add(new track::LinkSyncIndicator(controller().playbackPresentation()));
    // The test wires the controller's signal to the indicator itself, and does so before the first
    // tick so that the change to connected is not missed.
    QObject::connect(&controller(), &playback::MixerController::linkConnectionStateChanged, indicator,
                     &track::LinkSyncIndicator::setState);
    showWindow(gallery);
    EXPECT_EQ(indicator->accessibleName(), "Link disconnected");
    EXPECT_FALSE(indicator->phaseBar()->isVisible());

    sync.current = State::connected(3);
    // State and phase are both set before the tick, so a single tick has to bring the bar into
    // view with the right phase.
    sync.linkPhase = 1.5;
    controller().presentationTick();
    EXPECT_EQ(toolbar->text(), "Link 3");
    EXPECT_EQ(indicator->accessibleName(), "Link synchronized · 3 peers");
    ASSERT_TRUE(indicator->phaseBar()->isVisible());
    EXPECT_EQ(indicator->phaseBar()->accessibleName(), "Ableton Link phase: beat 2.5 of 4");

    // Runs once for each scheme, so the scheme is read inside; a colour resolved beforehand would
    // be wrong for one of the two pictures.
    auto check = [&] {
        const auto scheme = kit::currentScheme();
        const QColor green = track::PlatformColors::green.resolve(scheme);
        EXPECT_TRUE(colorsClose(pixelAt(*indicator->dot(), QPoint(4, 4)), green)) << "the dot";
        // The phase dot's centre sits at 1.5 of 4 beats: 42 px into the bar.
        EXPECT_TRUE(colorsClose(pixelAt(*indicator->phaseBar(), QPoint(42, 5)), green));
        // With its centre at 42 the dot covers about 38 to 46, so x = 20 lies on the bare bar. The
        // tolerance of 40 makes this check stricter, since even a greenish pixel there would fail
        // it.
        EXPECT_FALSE(colorsClose(pixelAt(*indicator->phaseBar(), QPoint(20, 5)), green, 40));
    };
    writeScreenshots(gallery, QStringLiteral("link-controls"), check);

    sync.current = State::connecting();
    controller().presentationTick();
    EXPECT_FALSE(indicator->phaseBar()->isVisible());
    EXPECT_EQ(indicator->accessibleName(), "Connecting to Link…");
}

// Whether any pixel inside `widget`, as its window shows it, is `color` (text is found by its fully covered
// pixels).
bool drawsInColor(QWidget& widget, const QColor& color, int tolerance = 6) {
    // The whole window is grabbed, so the widget is judged with the background it is really seen
    // on.
    const auto image = grabImage(*widget.window());
    // The widget may sit several parents deep, so its corner is mapped to the window, whose
    // coordinates then serve directly as pixel positions in the image.
    const QRect area(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
    // QRect's bottom() and right() are the last row and column inside it, hence the inclusive
    // bounds.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (colorsClose(image.pixelColor(x, y), color, tolerance))
                return true;
    return false;
}

TEST_F(LinkControlsTest, TheStandardPageShowsTheLinkMenuBesidePlayAndTheStatusRowAboveTheTempo) {
    StandardMixerPage page(controller(), true, true);
    page.resize(1000, 700);
    showWindow(page);
    auto* toolbar = page.linkToolbar();
    auto* play = page.playButton();
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(toolbar->text(), "Link");
    // The two buttons need not share a parent, so both positions are mapped to the page before
    // they are compared.
    EXPECT_LT(toolbar->mapTo(&page, QPoint(0, 0)).x(), play->mapTo(&page, QPoint(0, 0)).x());
    EXPECT_NEAR(toolbar->mapTo(&page, toolbar->rect().center()).y(),
                play->mapTo(&page, play->rect().center()).y(), 2);
    auto* global = page.globalControls();
    auto* indicator = global->linkIndicator();
    EXPECT_LT(indicator->mapTo(&page, QPoint(0, 0)).y(),
              global->tempoLabel()->mapTo(&page, QPoint(0, 0)).y());
    EXPECT_EQ(indicator->accessibleName(), "Link disconnected");

    sync.current = State::connected(2);
    controller().presentationTick();
    EXPECT_EQ(toolbar->text(), "Link 2");
    EXPECT_EQ(indicator->accessibleName(), "Link synchronized · 2 peers");
    EXPECT_TRUE(indicator->phaseBar()->isVisible());
}

struct FollowedTempo {
    double bpm;
    QString text;
    bool warns;
};

// Follows one page through taking its tempo from Link, refusing its own changes meanwhile, and
// getting the slider back. The steps build on each other, because each starts from the tempo the
// previous one left in the session.
TEST_F(LinkControlsTest, FollowingLinkReplacesTheSliderAndWarnsInOrangeOutsideTheGenerationRange) {
    StandardMixerPage page(controller(), true, true);
    page.resize(1000, 700);
    showWindow(page);
    auto* global = page.globalControls();
    EXPECT_TRUE(global->tempoSlider()->isVisible());
    EXPECT_FALSE(global->tempoLockLabel()->isVisible());

    sync.current = State::connected(1);
    // Both limits belong to the range: 40 and 240 do not warn, 39.5 and 250 do. The label drops
    // the fraction instead of rounding, so 39.5 reads 39 and 120.7 reads 120, while the session
    // keeps the exact value. The last row has to stay last, as the dropped slider change below is
    // checked against 120.7.
    const FollowedTempo tempos[] = {
        {250, "BPM 250", true}, {240, "BPM 240", false}, {40, "BPM 40", false},
        {39.5, "BPM 39", true}, {20, "BPM 20", true},    {120.7, "BPM 120", false},
    };
    for (const auto& tempo : tempos) {
        SCOPED_TRACE(tempo.bpm);
        sync.linkTempo = tempo.bpm;
        controller().presentationTick();
        EXPECT_EQ(controller().session().music.bpm, tempo.bpm);
        EXPECT_EQ(global->tempoLabel()->text(), tempo.text);
        EXPECT_FALSE(global->tempoSlider()->isVisible());
        EXPECT_TRUE(global->tempoLockLabel()->isVisible());
        EXPECT_EQ(global->tempoLockLabel()->text(), "Following Link");
        EXPECT_TRUE(global->note()->isVisible());
        EXPECT_EQ(global->note()->text(), "BPM follows Ableton Link");
        EXPECT_EQ(global->rangeWarning()->isVisible(), tempo.warns);
    }
    // The last tempo was inside the range, so the warning is hidden here; its text can be read all
    // the same.
    EXPECT_EQ(global->rangeWarning()->text(),
              "Generation is available from 40–240 BPM. Link playback remains synchronized.");

    // The slider's changes are dropped while Link leads.
    global->applyTempo(100);
    EXPECT_EQ(controller().session().music.bpm, 120.7);

    // Outside the range the warning is orange and "Following Link" is secondary text, in both schemes.
    sync.linkTempo = 250;
    controller().presentationTick();
    // An assertion, because searching for the warning's pixels means nothing if it is not on
    // screen.
    ASSERT_TRUE(global->rangeWarning()->isVisible());
    writeScreenshots(page, QStringLiteral("mixer-standard-following-link"), [&] {
        const auto scheme = kit::currentScheme();
        EXPECT_TRUE(drawsInColor(*global->rangeWarning(), track::PlatformColors::orange.resolve(scheme)));
        // The ordinary text colour must be absent as well, which shows that the whole message is
        // orange and not just a part of it.
        EXPECT_FALSE(drawsInColor(*global->rangeWarning(), kit::StudioPalette::primaryText.resolve(scheme)));
        EXPECT_TRUE(
            drawsInColor(*global->tempoLockLabel(), kit::StudioPalette::secondaryText.resolve(scheme)));
        EXPECT_TRUE(drawsInColor(*global->note(), kit::StudioPalette::secondaryText.resolve(scheme)));
        // The dot reports the connection and not the tempo, so it stays green while 250 BPM is out
        // of range.
        EXPECT_TRUE(
            drawsInColor(*global->linkIndicator()->dot(), track::PlatformColors::green.resolve(scheme)));
    });

    // Disconnected, the slider comes back while no track holds a clip; the tempo outside the range still
    // warns until it is moved back into it.
    sync.current = State::disabled();
    controller().presentationTick();
    EXPECT_TRUE(global->tempoSlider()->isVisible());
    EXPECT_FALSE(global->note()->isVisible());
    // The warning depends on the session's tempo, which is still 250 after disconnecting, and not
    // on whether Link is connected.
    EXPECT_TRUE(global->rangeWarning()->isVisible());
    // The same call that was dropped while Link led now takes effect, and 200 lies within 40 to
    // 240, so the warning goes.
    global->applyTempo(200);
    EXPECT_EQ(controller().session().music.bpm, 200.0);
    EXPECT_FALSE(global->rangeWarning()->isVisible());
}

}  // namespace
}  // namespace velmo::views::standard::test
