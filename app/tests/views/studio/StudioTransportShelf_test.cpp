// The transport shelf: play and stop through the toggle, the tempo readout, steps and slider with their lock,
// genre, key and scale written into the session, and the switch between one row and three.

#include "StudioPageFixture.h"

#include "views/kit/GenreMenu.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFlatSlider.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/StudioTransportShelf.h"

#include <QLabel>
#include <QLineEdit>

namespace velmo::views::studio::test {
namespace {

constexpr model::TrackID kDrums = model::TrackID::drums;
const QString kLockedTooltip =
    QStringLiteral("Tempo locks once a loop is loaded. Clear all tracks to change it.");

class StudioTransportShelfTest : public StudioPageTest {};

TEST_F(StudioTransportShelfTest, AFreshSessionReadsItsTempoAndStepsAndSlidesByWholeBeatsPerMinute) {
    StudioTransportShelf shelf(controller(), true);
    shelf.resize(900, shelf.heightForWidth(900));
    showWindow(shelf);
    EXPECT_EQ(shelf.readout()->text(), "120");
    EXPECT_EQ(shelf.keyPicker()->currentText(), "C");
    EXPECT_EQ(shelf.scalePicker()->currentText(), "Minor");
    EXPECT_TRUE(shelf.tempoSlider()->isEnabled());
    EXPECT_FALSE(shelf.lockSign()->isVisible());
    EXPECT_EQ(shelf.tempoGroup()->toolTip(), "Session tempo");

    click(shelf.decreaseButton());
    EXPECT_EQ(controller().session().music.bpm, 119.0);
    click(shelf.increaseButton());
    click(shelf.increaseButton());
    EXPECT_EQ(controller().session().music.bpm, 121.0);
    EXPECT_EQ(shelf.readout()->text(), "121");

    // A press on the slider writes the whole number under the pointer.
    auto* slider = shelf.tempoSlider();
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(qRound(slider->knobCentreX(180.3)), 12));
    EXPECT_EQ(controller().session().music.bpm, 180.0);
    EXPECT_EQ(shelf.readout()->text(), "180");

    for (const auto& [bpm, decrease, increase] : {std::tuple{40.0, false, true}, {240.0, true, false}}) {
        controller().setBPM(bpm);
        EXPECT_EQ(shelf.decreaseButton()->isEnabled(), decrease) << bpm;
        EXPECT_EQ(shelf.increaseButton()->isEnabled(), increase) << bpm;
    }
}

TEST_F(StudioTransportShelfTest, TheTempoIsLockedWhileLinkIsConnectedOrAClipIsLoaded) {
    LinkedController linked(controller().client());
    auto& link = linked.link;
    auto& linkedController = *linked.controller;
    StudioTransportShelf shelf(linkedController, false);
    shelf.resize(900, shelf.heightForWidth(900));
    showWindow(shelf);

    struct Case {
        bool linkConnected;
        bool clip;
        bool free;
    };
    for (const auto& [linkConnected, clip, free] : {Case{false, false, true}, Case{true, false, false},
                                                    Case{false, true, false}, Case{true, true, false}}) {
        SCOPED_TRACE(testing::Message() << "Link " << linkConnected << ", clip " << clip);
        link.setConnected(linkConnected);
        linkedController.presentationTick();
        if (clip) {
            ASSERT_TRUE(linkedController.applyGeneratedClip(makeSineClip(440.0, 1), kDrums));
        }
        const double before = linkedController.session().music.bpm;
        EXPECT_EQ(shelf.tempoSlider()->isEnabled(), free);
        EXPECT_EQ(shelf.decreaseButton()->isEnabled(), free);
        EXPECT_EQ(shelf.increaseButton()->isEnabled(), free);
        EXPECT_EQ(shelf.lockSign()->isVisible(), clip);
        EXPECT_EQ(shelf.tempoGroup()->toolTip(), clip ? kLockedTooltip : "Session tempo");
        // A write that reaches a locked shelf (a drag begun before the lock) is dropped.
        emit shelf.tempoSlider()->valueEdited(90.0);
        EXPECT_EQ(linkedController.session().music.bpm, free ? 90.0 : before);
        linkedController.setBPM(120.0);
        linkedController.clearTrack(kDrums);
    }

    // Link's tempo is followed and read truncated; after Link leaves, a step keeps the fraction.
    link.setConnected(true);
    link.setTempo(127.6);
    linkedController.presentationTick();
    EXPECT_EQ(shelf.readout()->text(), "127");
    EXPECT_FALSE(shelf.lockSign()->isVisible());
    link.setConnected(false);
    linkedController.presentationTick();
    click(shelf.increaseButton());
    EXPECT_DOUBLE_EQ(linkedController.session().music.bpm, 128.6);
    EXPECT_EQ(shelf.readout()->text(), "128");
}

TEST_F(StudioTransportShelfTest, PlayIsHeardAndStopLoadsAWaitingClipAtOnce) {
    StudioTransportShelf shelf(controller(), true);
    shelf.resize(900, shelf.heightForWidth(900));
    showWindow(shelf);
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
    EXPECT_TRUE(controller().isPlaying());

    // A clip waiting for the next swap point is loaded the moment Stop is pressed.
    const auto next = makeSineClip(880.0, 1);
    ASSERT_TRUE(controller().applyGeneratedClip(next, kDrums));
    ASSERT_EQ(track(kDrums).status, model::GenerationStatus::pendingSwap());
    click(shelf.stopButton());
    EXPECT_FALSE(controller().isPlaying());
    EXPECT_TRUE(shelf.playButton()->isEnabled());
    EXPECT_EQ(track(kDrums).clip->id, next.id);
    EXPECT_EQ(track(kDrums).status, model::GenerationStatus::idle());

    // Playing again starts the new clip from its loop start.
    click(shelf.playButton());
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
    QTest::keyClicks(shelf.genreMenu()->searchField(), "Dub Techno");
    QTest::keyClick(shelf.genreMenu()->searchField(), Qt::Key_Return);
    EXPECT_EQ(controller().session().genre, "Dub Techno");
    EXPECT_EQ(shelf.genreMenu()->genre(), "Dub Techno");

    shelf.keyPicker()->setFocus();
    QTest::keyClick(shelf.keyPicker(), Qt::Key_Down);
    EXPECT_EQ(controller().session().music.key, model::MusicalKey::cSharp);
    EXPECT_EQ(shelf.keyPicker()->currentText(), "C♯");
    shelf.scalePicker()->setFocus();
    QTest::keyClick(shelf.scalePicker(), Qt::Key_Up);
    EXPECT_EQ(controller().session().music.scale, model::MusicalScale::major);
    EXPECT_EQ(controller().session().music.bpm, 120.0);

    controller().updateTrack(kDrums, [](model::TrackState& state) { state.prompt = "four on the floor"; });
    client().succeedWithSine(440.0);
    controller().generateClip(kDrums);
    ASSERT_TRUE(harness.waitFor([&] { return !client().requests().empty(); }));
    EXPECT_EQ(client().requests().back().genre, "Dub Techno");
    EXPECT_EQ(client().requests().back().music.key, model::MusicalKey::cSharp);
    EXPECT_EQ(client().requests().back().music.scale, model::MusicalScale::major);
}

TEST_F(StudioTransportShelfTest, BelowTheOneRowWidthTheGroupsStackInThreeRows) {
    for (const bool harmony : {true, false}) {
        SCOPED_TRACE(harmony);
        StudioTransportShelf shelf(controller(), harmony);
        EXPECT_GE(shelf.oneRowWidth(), StudioTransportShelf::kMinimumOneRowWidth + 28);
        EXPECT_EQ(shelf.genreMenu() != nullptr, harmony);
        shelf.resize(shelf.oneRowWidth(), shelf.heightForWidth(shelf.oneRowWidth()));
        showWindow(shelf);
        QApplication::processEvents();
        EXPECT_TRUE(shelf.showsOneRow());
        EXPECT_TRUE(shelf.divider()->isVisible());
        EXPECT_EQ(shelf.playButton()->mapTo(&shelf, QPoint()).x(), 14);
        EXPECT_LT(shelf.playButton()->mapTo(&shelf, QPoint()).x(), shelf.tempoGroup()->x());
        EXPECT_NEAR(shelf.tempoGroup()->geometry().center().y(),
                    shelf.playButton()->mapTo(&shelf, shelf.playButton()->rect().center()).y(), 1);

        const int narrow = shelf.oneRowWidth() - 1;
        shelf.resize(narrow, shelf.heightForWidth(narrow));
        QApplication::processEvents();
        EXPECT_FALSE(shelf.showsOneRow());
        EXPECT_FALSE(shelf.divider()->isVisible());
        EXPECT_GT(shelf.tempoGroup()->y(), shelf.playButton()->mapTo(&shelf, QPoint()).y());
        EXPECT_EQ(shelf.tempoGroup()->x(), 14);
        EXPECT_GT(shelf.heightForWidth(narrow), shelf.heightForWidth(narrow + 1));
    }
}

TEST_F(StudioTransportShelfTest, TheShelfIsASurfacePanelInAHairlineInBothSchemes) {
    StudioTransportShelf wide(controller(), true);
    wide.resize(900, wide.heightForWidth(900));
    showWindow(wide);
    const auto [light, dark] = writeScreenshots(wide, "studio-transport-shelf-wide");
    EXPECT_TRUE(colorsClose(light.pixelColor(4, light.height() / 2), kit::StudioPalette::surface.light));
    EXPECT_TRUE(colorsClose(dark.pixelColor(4, dark.height() / 2), kit::StudioPalette::surface.dark));
    EXPECT_TRUE(colorsClose(light.pixelColor(light.width() / 2, 0), kit::StudioPalette::border.light, 8));
    StudioTransportShelf narrow(controller(), true);
    narrow.resize(600, narrow.heightForWidth(600));
    showWindow(narrow);
    writeScreenshots(narrow, "studio-transport-shelf-narrow");
}

}  // namespace
}  // namespace velmo::views::studio::test
