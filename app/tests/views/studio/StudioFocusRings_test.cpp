// Keyboard focus over a studio card: Tab visits every control of a card with a gateway clip in the card's
// reading order, the clip menu on the waveform included, and each control it reaches draws the kit's focus
// ring where it stands, in both schemes; a click leaves no ring behind.

#include "StudioTestSupport.h"

#include "playback/MixerController.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFlatSlider.h"
#include "views/studio/StudioChannelCard.h"
#include "views/studio/StudioEditActions.h"
#include "views/studio/StudioEffectsPanel.h"
#include "views/studio/StudioGenerateControl.h"
#include "views/studio/StudioMenuPicker.h"
#include "views/studio/StudioSelectionButton.h"
#include "views/studio/StudioSquareButton.h"
#include "views/studio/TrackPromptField.h"
#include "views/track/TrackInstrumentMenu.h"
#include "views/track/WaveformClipMenu.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

namespace velmo::views::studio::test {
namespace {

using kit::StudioPalette;
using model::TrackID;

constexpr TrackID kTrack = TrackID::bass;

class StudioFocusRingsTest : public StudioTest {
protected:
    StudioFocusRingsTest() { harness.client().setCapabilities(false, true); }

    void SetUp() override {
        StudioTest::SetUp();
        start = window.add(new QLineEdit);
        card = window.add(new StudioChannelCard(kTrack, controller(), true, nullptr, pauseClock));
        card->setFixedWidth(560);
        putSineClip(kTrack, 220.0, 8);
        change(kTrack, [](model::TrackState& state) { state.prompt = "round sub bass"; });
        showWindow(window);
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(harness.waitFor([&] { return controller().supportsStemSeparation(); }));
    }

    // The stops Tab reaches on the card, in order, with their names for messages.
    QList<std::pair<const char*, QWidget*>> stops() const {
        StudioEditActions& actions = *card->editActions();
        return {{"instrument", card->instrumentMenu()},
                {"generate", card->generateControl()->generateButton()},
                {"settings", card->generateControl()->settingsButton()},
                {"clear", card->clearButton()},
                {"prompt", card->promptField()->lineEdit()},
                {"loop length", card->loopLengthPicker()},
                {"loop", card->loopModeButton()},
                {"section", card->sectionModeButton()},
                {"clip menu", static_cast<QWidget*>(card->clipMenu())},
                {"gain", card->gainSlider()},
                {"mute", card->muteButton()},
                {"solo", card->soloButton()},
                {"variants", actions.variantsButton()},
                {"transform", actions.transformButton()},
                {"edit section", actions.sectionButton()},
                {"separate", actions.separateButton()},
                {"effects", card->effectsPanel()->header()}};
    }

    // Where a control's ring may be drawn, in the card: its own rectangle and a little room around it.
    QRect ringArea(QWidget* stop) const {
        QWidget* shape = stop == card->promptField()->lineEdit() ? card->promptField() : stop;
        return QRect(shape->mapTo(card, QPoint(0, 0)), shape->size()).adjusted(-6, -6, 6, 6);
    }

    void tab() {
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        QApplication::processEvents();
    }

    velmo::test::screens::Gallery window;
    QLineEdit* start = nullptr;
    StudioChannelCard* card = nullptr;
};

TEST_F(StudioFocusRingsTest, TabVisitsEveryControlOfTheCardAndEachDrawsItsRing) {
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == platform::ColorScheme::light ? "light" : "dark");
        useScheme(scheme);
        start->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        QImage before = grabImage(*card);
        int index = 0;
        for (const auto& [name, stop] : stops()) {
            SCOPED_TRACE(name);
            tab();
            ASSERT_EQ(QApplication::focusWidget(), stop) << "stop " << index;
            const QImage after = grabImage(*card);
            EXPECT_GE(velmo::test::screens::ringPixels(before, after, ringArea(stop), scheme), 24);
            before = after;
            ++index;
        }
    }
    // For review: the ring on the gain knob and on the effects header, in both schemes.
    start->setFocus(Qt::OtherFocusReason);
    for (int stop = 0; stop < 9; ++stop)
        tab();
    writeScreenshots(*card, "studio-card-focus-clip-menu");
    tab();
    writeScreenshots(*card, "studio-card-focus-gain");
    for (int stop = 10; stop < 17; ++stop)
        tab();
    writeScreenshots(*card, "studio-card-focus-effects");
}

TEST_F(StudioFocusRingsTest, AClickLeavesNoRingAndTabAfterItRingsTheNextControl) {
    kit::StudioFlatSlider* gain = card->gainSlider();
    // A click on the knob takes the focus; the slider then looks as it does once the focus has gone.
    const QPoint knob(qRound(gain->knobCentreX(gain->value())), gain->height() / 2);
    clickThroughWindow(*gain, knob);
    ASSERT_EQ(QApplication::focusWidget(), gain);
    const QImage clicked = grabImage(*card);
    clickThroughWindow(*start, start->rect().center());
    ASSERT_TRUE(start->hasFocus());
    EXPECT_LT(velmo::test::screens::ringPixels(grabImage(*card), clicked, ringArea(gain),
                                               platform::ColorScheme::light),
              4);

    clickThroughWindow(*gain, knob);
    tab();
    ASSERT_EQ(QApplication::focusWidget(), card->muteButton());
    EXPECT_GE(velmo::test::screens::ringPixels(clicked, grabImage(*card), ringArea(card->muteButton()),
                                               platform::ColorScheme::light),
              24);
}

}  // namespace
}  // namespace velmo::views::studio::test
