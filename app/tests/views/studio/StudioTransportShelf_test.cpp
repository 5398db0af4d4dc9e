// The transport shelf: play and stop through the toggle, the tempo readout, steps and slider with their lock,
// genre, key and scale written into the session, and the switch between one row and three.

#include "StudioPageFixture.h"
#include "views/kit/StudioMenu.h"

#include "views/kit/StudioButton.h"
#include "views/kit/StudioFlatSlider.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/StudioMenuPicker.h"
#include "views/studio/StudioTransportShelf.h"
#include "views/track/GenreMenu.h"
#include "views/track/LinkPhaseProgress.h"
#include "views/track/LinkSyncIndicator.h"
#include "views/track/LinkToolbar.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>

namespace velmo::views::studio::test {
namespace {

using velmo::test::ScriptedTransportSync;

// Builds a transport shelf over the fixture's controller, works its controls and compares the
// shelf with the session in both directions. Clicks, typed text and menu choices must reach the
// session, while changes made on the controller or the scripted Link must show on the shelf. A
// scripted Link state set by hand is followed by presentationTick before the shelf is read. The
// layout cases record or compute positions at the one-row width and one pixel below it, or across
// Link states. Rendered sound is used where play and stop are checked.
constexpr model::TrackID kDrums = model::TrackID::drums;
const QString kLockedTooltip =
    QStringLiteral("Tempo locks once a loop is loaded. Clear all tracks to change it.");

// The helpers are static because they need only the widget passed in. Their ASSERT checks leave
// just the helper, so the calling test carries on and fails again at its own expectations.
class StudioTransportShelfTest : public StudioPageTest {
protected:
    // Picks the item with this text in a menu that is opening, with a real press.
    static void pickItem(views::kit::StudioMenu* menu, const QString& text) {
        ASSERT_NE(menu, nullptr);
        // The press below goes to the menu's native window, so the menu has to be on screen before
        // it is sent.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        for (auto* action : menu->actions()) {
            if (action->text() == text) {
                QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                                  menu->actionGeometry(action).center());
                // Lets the choice take effect before returning, so callers can read the session on
                // the next line.
                QApplication::processEvents();
                return;
            }
        }
        ADD_FAILURE() << "no menu item " << text.toStdString();
    }
    // The click opens the picker's menu first, and only then is menu() asked for it.
    static void chooseOption(StudioMenuPicker* picker, const QString& text) {
        click(picker);
        pickItem(picker->menu(), text);
    }
    static void chooseLinkItem(track::LinkToolbar* toolbar, const QString& text) {
        velmo::test::screens::clickThroughWindow(*toolbar, toolbar->rect().center());
        pickItem(toolbar->linkMenu(), text);
    }
};

TEST_F(StudioTransportShelfTest, AFreshSessionReadsItsTempoAndStepsAndSlidesByWholeBeatsPerMinute) {
    StudioTransportShelf shelf(controller(), true);
    shelf.resize(900, shelf.heightForWidth(900));
    showWindow(shelf);
    EXPECT_EQ(shelf.readout()->text(), "120");
    EXPECT_EQ(shelf.keyPicker()->shownText(), "C");
    EXPECT_EQ(shelf.scalePicker()->shownText(), "Minor");
    EXPECT_TRUE(shelf.tempoSlider()->isEnabled());
    EXPECT_FALSE(shelf.lockSign()->isVisible());
    EXPECT_EQ(shelf.tempoGroup()->toolTip(), "Session tempo");

    // One step down and two up take the tempo from 120 to 119 and then to 121, so both directions
    // are seen to move by exactly one.
    click(shelf.decreaseButton());
    EXPECT_EQ(controller().session().music.bpm, 119.0);
    click(shelf.increaseButton());
    click(shelf.increaseButton());
    EXPECT_EQ(controller().session().music.bpm, 121.0);
    EXPECT_EQ(shelf.readout()->text(), "121");

    // A press on the slider writes the whole number under the pointer.
    auto* slider = shelf.tempoSlider();
    // The point lies where the knob would stand at 180.3, between two whole tempos, so the value
    // written has to be rounded to 180.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(qRound(slider->knobCentreX(180.3)), 12));
    EXPECT_EQ(controller().session().music.bpm, 180.0);
    EXPECT_EQ(shelf.readout()->text(), "180");

    // 40 and 240 are the ends of the tempo range: at 40 only the increase button stays enabled, at
    // 240 only the decrease button. The tempo is set on the controller, so the buttons must follow
    // without being clicked.
    for (const auto& [bpm, decrease, increase] : {std::tuple{40.0, false, true}, {240.0, true, false}}) {
        controller().setBPM(bpm);
        EXPECT_EQ(shelf.decreaseButton()->isEnabled(), decrease) << bpm;
        EXPECT_EQ(shelf.increaseButton()->isEnabled(), increase) << bpm;
    }
}

TEST_F(StudioTransportShelfTest, TheTempoIsLockedWhileLinkIsConnectedOrAClipIsLoaded) {
    auto& link = harness.transportSync();
    auto& linkedController = controller();
    StudioTransportShelf shelf(linkedController, false);
    shelf.resize(900, shelf.heightForWidth(900));
    showWindow(shelf);

    // free is true only when neither Link nor a clip holds the tempo; the four cases cover every
    // combination.
    struct Case {
        bool linkConnected;
        bool clip;
        bool free;
    };
    for (const auto& [linkConnected, clip, free] : {Case{false, false, true}, Case{true, false, false},
                                                    Case{false, true, false}, Case{true, true, false}}) {
        SCOPED_TRACE(testing::Message() << "Link " << linkConnected << ", clip " << clip);
        link.current = linkConnected ? ScriptedTransportSync::State::connected(1)
                                     : ScriptedTransportSync::State::disabled();
        // The scripted state is only a stored value until the controller reads it on a tick.
        linkedController.presentationTick();
        if (clip) {
            ASSERT_TRUE(linkedController.applyGeneratedClip(makeSineClip(440.0, 1), kDrums));
        }
        // Taken after Link and the clip are in place, so it is the tempo a dropped write must
        // leave untouched.
        const double before = linkedController.session().music.bpm;
        EXPECT_EQ(shelf.tempoSlider()->isEnabled(), free);
        EXPECT_EQ(shelf.decreaseButton()->isEnabled(), free);
        EXPECT_EQ(shelf.increaseButton()->isEnabled(), free);
        // The sign and the locked tooltip follow the clip alone. With Link connected and no clip
        // the controls are disabled too, but the tooltip stays at Session tempo.
        EXPECT_EQ(shelf.lockSign()->isVisible(), clip);
        EXPECT_EQ(shelf.tempoGroup()->toolTip(), clip ? kLockedTooltip : "Session tempo");
        // A write that reaches a locked shelf (a drag begun before the lock) is dropped.
        emit shelf.tempoSlider()->valueEdited(90.0);
        // The signal is emitted directly because a disabled slider takes no mouse input. In the
        // free case 90 is written; in the other three the earlier tempo stands.
        EXPECT_EQ(linkedController.session().music.bpm, free ? 90.0 : before);
        // The free case left 90 BPM and others left a clip, so tempo and track are put back before
        // the next case.
        linkedController.setBPM(120.0);
        linkedController.clearTrack(kDrums);
    }

    // Link's tempo is followed and read truncated; after Link leaves, a step keeps the fraction.
    link.current = ScriptedTransportSync::State::connected(1);
    link.linkTempo = 127.6;
    linkedController.presentationTick();
    // Truncated, 127.6 reads 127; rounding would give 128.
    EXPECT_EQ(shelf.readout()->text(), "127");
    EXPECT_FALSE(shelf.lockSign()->isVisible());
    link.current = ScriptedTransportSync::State::disabled();
    linkedController.presentationTick();
    // The step adds one to the stored 127.6, not to the 127 on display, which gives 128.6 and a
    // readout of 128.
    click(shelf.increaseButton());
    EXPECT_DOUBLE_EQ(linkedController.session().music.bpm, 128.6);
    EXPECT_EQ(shelf.readout()->text(), "128");
}

TEST_F(StudioTransportShelfTest, PlayIsHeardAndStopLoadsAWaitingClipAtOnce) {
    StudioTransportShelf shelf(controller(), true);
    shelf.resize(900, shelf.heightForWidth(900));
    showWindow(shelf);
    // Nothing is playing yet, so the clip is installed at once and does not wait for a swap point.
    putSineClip(kDrums, 440.0, 1);
    EXPECT_TRUE(shelf.playButton()->isEnabled());
    EXPECT_FALSE(shelf.stopButton()->isEnabled());

    click(shelf.playButton());
    EXPECT_TRUE(controller().isPlaying());
    EXPECT_FALSE(shelf.playButton()->isEnabled());
    EXPECT_TRUE(shelf.stopButton()->isEnabled());
    play(0.5);
    EXPECT_TRUE(sounds(440.0, 880.0, 0.1, 0.5));
    // Pressing Play again (a stale click) does not stop anything.
    emit shelf.playButton()->clicked();
    // The disabled Play button would not report a real click, so its signal is emitted by hand. A
    // handler that merely toggled would stop playback here.
    EXPECT_TRUE(controller().isPlaying());

    // A clip waiting for the next swap point is loaded the moment Stop is pressed.
    const auto next = makeSineClip(880.0, 1);
    // The same call as for the first clip, but made during playback, so the clip is held back and
    // the track reads pendingSwap.
    ASSERT_TRUE(controller().applyGeneratedClip(next, kDrums));
    ASSERT_EQ(track(kDrums).status, model::GenerationStatus::pendingSwap());
    click(shelf.stopButton());
    EXPECT_FALSE(controller().isPlaying());
    EXPECT_TRUE(shelf.playButton()->isEnabled());
    // No audio is rendered between the press and this check, so the swap cannot have come from
    // reaching a loop boundary.
    EXPECT_EQ(track(kDrums).clip->id, next.id);
    EXPECT_EQ(track(kDrums).status, model::GenerationStatus::idle());

    // Playing again starts the new clip from its loop start.
    click(shelf.playButton());
    // Drops what was recorded from the first clip, so the check from 0.0 judges only sound made
    // after this Play.
    heard.clear();
    play(0.3);
    EXPECT_TRUE(sounds(880.0, 440.0, 0.0, 0.3));
}

TEST_F(StudioTransportShelfTest, GenreKeyAndScaleReachTheSessionAndTheNextRequest) {
    StudioTransportShelf shelf(controller(), true);
    shelf.resize(900, shelf.heightForWidth(900));
    showWindow(shelf);

    click(shelf.genreMenu());
    ASSERT_TRUE(shelf.genreMenu()->isOpen());
    // The text narrows the genre list and Return takes the match, so the genre is chosen without
    // the mouse.
    QTest::keyClicks(shelf.genreMenu()->searchField(), "Dub Techno");
    QTest::keyClick(shelf.genreMenu()->searchField(), Qt::Key_Return);
    EXPECT_EQ(controller().session().genre, "Dub Techno");
    EXPECT_EQ(shelf.genreMenu()->genre(), "Dub Techno");

    // Sharps and flats of the same pitch are separate entries, such as C♯ and D♭, so the choice
    // below must arrive as cSharp and not as its flat spelling.
    EXPECT_EQ(shelf.keyPicker()->options(), (QStringList{"C", "C♯", "D♭", "D", "D♯", "E♭", "E", "F", "F♯",
                                                         "G♭", "G", "G♯", "A♭", "A", "A♯", "B♭", "B"}));
    chooseOption(shelf.keyPicker(), "C♯");
    EXPECT_EQ(controller().session().music.key, model::MusicalKey::cSharp);
    EXPECT_EQ(shelf.keyPicker()->shownText(), "C♯");
    EXPECT_EQ(shelf.scalePicker()->options(),
              (QStringList{"Major", "Minor", "Dorian", "Mixolydian", "Pentatonic"}));
    chooseOption(shelf.scalePicker(), "Major");
    EXPECT_EQ(controller().session().music.scale, model::MusicalScale::major);
    EXPECT_EQ(shelf.scalePicker()->shownText(), "Major");
    // Key and scale live in the same music record as the tempo, so this catches a write that
    // replaces the whole record.
    EXPECT_EQ(controller().session().music.bpm, 120.0);

    controller().updateTrack(kDrums, [](model::TrackState& state) { state.prompt = "four on the floor"; });
    client().succeedWithSine(440.0);
    controller().generateClip(kDrums);
    // The request is not assumed to be recorded when generateClip returns, so the test waits for
    // it before reading back().
    ASSERT_TRUE(harness.waitFor([&] { return !client().requests().empty(); }));
    EXPECT_EQ(client().requests().back().genre, "Dub Techno");
    EXPECT_EQ(client().requests().back().music.key, model::MusicalKey::cSharp);
    EXPECT_EQ(client().requests().back().music.scale, model::MusicalScale::major);
}

TEST_F(StudioTransportShelfTest, BelowTheOneRowWidthTheGroupsStackInThreeRows) {
    for (const bool harmony : {true, false}) {
        SCOPED_TRACE(harmony);
        StudioTransportShelf shelf(controller(), harmony);
        // The 28 is the shelf's side padding, 14 on the left and 14 on the right.
        EXPECT_GE(shelf.oneRowWidth(), StudioTransportShelf::kMinimumOneRowWidth + 28);
        EXPECT_EQ(shelf.genreMenu() != nullptr, harmony);
        shelf.resize(shelf.oneRowWidth(), shelf.heightForWidth(shelf.oneRowWidth()));
        showWindow(shelf);
        QApplication::processEvents();
        EXPECT_TRUE(shelf.showsOneRow());
        EXPECT_TRUE(shelf.divider()->isVisible());
        // The button's own x is relative to its parent, so it is mapped to the shelf before it is
        // compared with the padding.
        EXPECT_EQ(shelf.playButton()->mapTo(&shelf, QPoint()).x(), 14);
        EXPECT_LT(shelf.playButton()->mapTo(&shelf, QPoint()).x(), shelf.tempoGroup()->x());
        EXPECT_NEAR(shelf.tempoGroup()->geometry().center().y(),
                    shelf.playButton()->mapTo(&shelf, shelf.playButton()->rect().center()).y(), 1);

        // One pixel less than the one-row width, so the switch is checked at its exact edge and
        // not merely somewhere below it.
        const int narrow = shelf.oneRowWidth() - 1;
        shelf.resize(narrow, shelf.heightForWidth(narrow));
        QApplication::processEvents();
        EXPECT_FALSE(shelf.showsOneRow());
        EXPECT_FALSE(shelf.divider()->isVisible());
        EXPECT_GT(shelf.tempoGroup()->y(), shelf.playButton()->mapTo(&shelf, QPoint()).y());
        EXPECT_EQ(shelf.tempoGroup()->x(), 14);
        // heightForWidth answers for a width the shelf does not have at the moment: narrow + 1 is
        // the one-row width again, and must need less height.
        EXPECT_GT(shelf.heightForWidth(narrow), shelf.heightForWidth(narrow + 1));
    }
}

TEST_F(StudioTransportShelfTest, TheLinkGroupEndsTheOneRowOrTakesTheThirdAndConnectsThroughItsMenu) {
    using State = ScriptedTransportSync::State;
    auto& link = harness.transportSync();
    StudioTransportShelf shelf(controller(), true);
    // Kept from before the connection, so that the width needed afterwards can be compared with
    // it.
    const int oneRowWidth = shelf.oneRowWidth();
    shelf.resize(oneRowWidth, shelf.heightForWidth(oneRowWidth));
    showWindow(shelf);
    QApplication::processEvents();
    ASSERT_TRUE(shelf.showsOneRow());
    const QRect harmony = shelf.harmonyGroup()->geometry();
    const QRect linkGroup = shelf.linkGroup()->geometry();
    // QRect::right() is the last column inside the rectangle, so 1 is added before the gap of 14:
    // a group ending at column 699 puts the next at 714.
    EXPECT_EQ(linkGroup.left(), harmony.right() + 1 + 14);
    EXPECT_LE(linkGroup.right(), shelf.width() - 14);
    EXPECT_NEAR(linkGroup.center().y(), shelf.tempoGroup()->geometry().center().y(), 1);
    EXPECT_EQ(shelf.linkIndicator()->statusText(), "Link disconnected");
    EXPECT_EQ(shelf.linkMenu()->text(), "Link");

    // Connected to a peer at 127.6 BPM: the status, the menu and the tempo follow at once.
    link.afterConnect = State::connected(2);
    link.linkTempo = 127.6;
    chooseLinkItem(shelf.linkMenu(), "Connect to Link");
    EXPECT_EQ(link.connects, 1);
    EXPECT_EQ(shelf.linkIndicator()->statusText(), "Link synchronized · 2 peers");
    EXPECT_TRUE(shelf.linkIndicator()->phaseBar()->isVisible());
    EXPECT_EQ(shelf.linkMenu()->text(), "Link 2");
    EXPECT_EQ(shelf.readout()->text(), "127");
    EXPECT_FALSE(shelf.tempoSlider()->isEnabled());

    // The phase bar has its place kept: the shelf that was just wide enough for one row keeps it, at the same
    // height, and the status line is cut short inside the Link group's place.
    QApplication::processEvents();
    EXPECT_EQ(shelf.oneRowWidth(), oneRowWidth);
    EXPECT_TRUE(shelf.showsOneRow());
    EXPECT_EQ(shelf.heightForWidth(oneRowWidth), shelf.height());
    // Only the left edge is compared, because the group's width may change with its contents; its
    // right edge is held inside the padding below.
    EXPECT_EQ(shelf.linkGroup()->geometry().left(), linkGroup.left());
    EXPECT_EQ(shelf.harmonyGroup()->geometry(), harmony);
    EXPECT_LE(shelf.linkGroup()->geometry().right(), shelf.width() - 14);
    writeScreenshots(shelf, "studio-transport-shelf-linked");

    chooseLinkItem(shelf.linkMenu(), "Disconnect Link");
    EXPECT_EQ(link.disconnects, 1);
    EXPECT_EQ(shelf.linkIndicator()->statusText(), "Link disconnected");
    EXPECT_FALSE(shelf.linkIndicator()->phaseBar()->isVisible());
    EXPECT_TRUE(shelf.tempoSlider()->isEnabled());
    QApplication::processEvents();
    EXPECT_TRUE(shelf.showsOneRow());
}

TEST_F(StudioTransportShelfTest, AFailedLinkConnectionChangesNeitherTheShelfsLayoutNorItsHeight) {
    using State = ScriptedTransportSync::State;
    auto& link = harness.transportSync();
    StudioTransportShelf shelf(controller(), true);
    // The exact one-row width leaves no slack, 200 more leaves some, and 600 is a fixed width.
    // Which layout each one gives is recorded below and not assumed.
    for (const int width : {shelf.oneRowWidth(), shelf.oneRowWidth() + 200, 600}) {
        SCOPED_TRACE(width);
        // Puts Link back to disabled before the geometry is recorded, so each width starts from
        // the same baseline.
        link.current = State::disabled();
        controller().presentationTick();
        shelf.resize(width, shelf.heightForWidth(width));
        showWindow(shelf);
        QApplication::processEvents();
        const int height = shelf.height();
        const bool oneRow = shelf.showsOneRow();
        const QRect tempo = shelf.tempoGroup()->geometry();
        const QRect harmony = shelf.harmonyGroup()->geometry();
        const QPoint linkAt = shelf.linkGroup()->pos();
        // Pending events are handled first, since a layout change may still be queued and would
        // otherwise go unseen. The Link group's position must hold, while its size is limited only
        // by the right padding.
        const auto expectUnmoved = [&](const char* when) {
            SCOPED_TRACE(when);
            QApplication::processEvents();
            EXPECT_EQ(shelf.heightForWidth(width), height);
            EXPECT_EQ(shelf.showsOneRow(), oneRow);
            EXPECT_EQ(shelf.tempoGroup()->geometry(), tempo);
            EXPECT_EQ(shelf.harmonyGroup()->geometry(), harmony);
            EXPECT_EQ(shelf.linkGroup()->pos(), linkAt);
            EXPECT_LE(shelf.linkGroup()->geometry().right(), shelf.width() - 14);
        };
        link.afterConnect = State::connecting();
        chooseLinkItem(shelf.linkMenu(), "Connect to Link");
        expectUnmoved("connecting");
        // A failed connection gives a long reason; it is cut inside the Link group's place.
        link.current = State::failed(QStringLiteral(
            "Link could not find a peer on any network interface of this computer within 3 seconds"));
        // The failure arrives through a tick, without a click, as a connection attempt that ends
        // later would.
        controller().presentationTick();
        EXPECT_EQ(shelf.linkMenu()->text(), "Link unavailable");
        expectUnmoved("failed");
        // One picture is enough, taken at the width where the long reason has the least room.
        if (width == shelf.oneRowWidth())
            writeScreenshots(shelf, "studio-transport-shelf-link-failed");
        link.current = State::disabled();
        controller().presentationTick();
        expectUnmoved("disconnected again");
    }
}

TEST_F(StudioTransportShelfTest, TheShelfIsASurfacePanelInAHairlineInBothSchemes) {
    StudioTransportShelf wide(controller(), true);
    wide.resize(900, wide.heightForWidth(900));
    showWindow(wide);
    const auto [light, dark] = writeScreenshots(wide, "studio-transport-shelf-wide");
    // Column 4 lies inside the side padding of 14, so the sample shows the panel and no control.
    EXPECT_TRUE(colorsClose(light.pixelColor(4, light.height() / 2), kit::StudioPalette::surface.light));
    EXPECT_TRUE(colorsClose(dark.pixelColor(4, dark.height() / 2), kit::StudioPalette::surface.dark));
    // Row 0 is the outline itself; the wider tolerance of 8 allows for a hairline that is not
    // drawn at full strength.
    EXPECT_TRUE(colorsClose(light.pixelColor(light.width() / 2, 0), kit::StudioPalette::border.light, 8));
    // A second shelf over the same controller, made only for its pictures; nothing is asserted
    // about it.
    StudioTransportShelf narrow(controller(), true);
    narrow.resize(600, narrow.heightForWidth(600));
    showWindow(narrow);
    writeScreenshots(narrow, "studio-transport-shelf-narrow");
}

}  // namespace
}  // namespace velmo::views::studio::test
