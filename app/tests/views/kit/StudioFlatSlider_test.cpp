// The flat slider: values rounded to the step from real drags and key presses, a continuous slider's free
// values and its keys' shares of the range, and its drawing in both schemes.

#include "support/screens/ScreenTestSupport.h"

#include "views/kit/StudioFlatSlider.h"

#include <QSignalSpy>
#include <QTest>

#include <vector>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

using platform::ColorScheme;

// Drives the flat slider with real mouse and key events and compares the values it reports with
// hand-computed ones, then samples its pixels in both schemes. The drag and click tests size the
// widget so that each pixel is a round fraction of the range, which turns a chosen value into an
// exact x position. Edits are read from a spy on valueEdited, usually through its last entry.
// Rounding is also swept directly through roundedValue, without any events.
class KitFlatSlider : public ScreenTest {};

// A tempo slider whose knob travels exactly 2,000 px: one pixel is 0.1 BPM, so a drag can land on any tenth.
constexpr int kKnobBox = 20;
// With the widget made kTravel + kKnobBox = 2020 px wide, the knob's centre runs from x = 10 to x
// = 2010.
constexpr int kTravel = 2000;

// Turns a tempo into the x of the knob's centre for the 40 to 240 range: 140 gives 10 + 1000 =
// 1010 and 40.5 gives 10 + 5 = 15. qRound removes floating-point residue, so a tenth lands on its
// exact pixel.
int xForRawTempo(double bpm) {
    return kKnobBox / 2 + qRound((bpm - 40) / 200 * kTravel);
}

TEST_F(KitFlatSlider, DraggingWritesTheRawPositionRoundedToTheStepHalvesAwayFromZero) {
    StudioFlatSlider slider(40, 240, 1);
    slider.setFixedSize(kTravel + kKnobBox, 24);
    showWindow(slider);
    QSignalSpy edited(&slider, &StudioFlatSlider::valueEdited);

    struct Case {
        double raw;
        double written;
    };
    // 40.5 and 120.5 separate the rounding rules: half-to-even would give 40 and 120. 260 and 20
    // lie beyond the range and must be clamped. Neighbouring rows expect different values, so each
    // move has to produce a new edit for last() to match.
    const Case drag[] = {{40.4, 40},   {40.5, 41}, {120.5, 121}, {239.6, 240},
                         {239.4, 239}, {260, 240}, {20, 40}};
    QTest::mousePress(&slider, Qt::LeftButton, {}, {xForRawTempo(140), 12});
    for (const auto& c : drag) {
        // Out-of-range cases use points off the widget, x = 2050 and x = -30, as when a drag runs
        // past either end.
        const auto x = c.raw > 240 ? kTravel + kKnobBox + 30 : c.raw < 40 ? -30 : xForRawTempo(c.raw);
        QTest::mouseMove(&slider, {x, 12});
        ASSERT_FALSE(edited.isEmpty());
        EXPECT_EQ(edited.last().at(0).toDouble(), c.written) << "raw " << c.raw;
        EXPECT_EQ(slider.value(), c.written);
    }
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, {xForRawTempo(40), 12});
}

TEST_F(KitFlatSlider, ArrowHomeAndEndKeysStepFromTheShownValueAndStayInRange) {
    StudioFlatSlider slider(40, 240, 1);
    // 40.4 is off the step; the first Right must still write 41, not 41.4.
    slider.setValue(40.4);
    showWindow(slider);
    QSignalSpy edited(&slider, &StudioFlatSlider::valueEdited);

    struct Case {
        Qt::Key key;
        double written;
    };
    // Down after Home and Right after End push against the bounds, where the value has to stay 40
    // and 240.
    const Case keys[] = {{Qt::Key_Right, 41}, {Qt::Key_Up, 42},   {Qt::Key_Left, 41},  {Qt::Key_Home, 40},
                         {Qt::Key_Down, 40},  {Qt::Key_End, 240}, {Qt::Key_Right, 240}};
    for (const auto& c : keys) {
        QTest::keyClick(&slider, c.key);
        ASSERT_FALSE(edited.isEmpty());
        EXPECT_EQ(edited.last().at(0).toDouble(), c.written);
    }
}

TEST_F(KitFlatSlider, AContinuousSliderKeepsThePointersValueAndItsKeysMoveAHundredthOrATenthOfTheRange) {
    // A 0…2 gain whose knob travels 2,000 px: one pixel is 0.001.
    StudioFlatSlider slider(0, 2);
    slider.setFixedSize(kTravel + kKnobBox, 24);
    showWindow(slider);
    QSignalSpy edited(&slider, &StudioFlatSlider::valueEdited);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, {kKnobBox / 2 + 737, 12});
    // Press and release at one spot must report a single edit. 737 px from the start is 737 ×
    // 0.001 = 0.737.
    ASSERT_EQ(edited.count(), 1);
    EXPECT_NEAR(edited.last().at(0).toDouble(), 0.737, 1e-12) << "not rounded to any step";

    struct Case {
        Qt::Key key;
        double written;
    };
    // The range is 2, so an arrow moves 0.02 and a Page key 0.2: 0.737, 0.757, 0.777, then 0.977.
    // Each row starts from the previous result, and the presses after End and Home stay clamped at
    // 2 and 0.
    const Case keys[] = {{Qt::Key_Right, 0.757},    {Qt::Key_Up, 0.777},   {Qt::Key_PageUp, 0.977},
                         {Qt::Key_PageDown, 0.777}, {Qt::Key_Left, 0.757}, {Qt::Key_Down, 0.737},
                         {Qt::Key_End, 2},          {Qt::Key_Right, 2},    {Qt::Key_PageUp, 2},
                         {Qt::Key_Home, 0},         {Qt::Key_PageDown, 0}, {Qt::Key_Left, 0}};
    for (const auto& c : keys) {
        QTest::keyClick(&slider, c.key);
        EXPECT_NEAR(edited.last().at(0).toDouble(), c.written, 1e-12) << c.key;
        EXPECT_NEAR(slider.value(), c.written, 1e-12);
    }
    // A stepped slider leaves the Page keys to its parent.
    StudioFlatSlider tempo(40, 240, 1);
    tempo.setValue(120);
    // Attached after setValue, so nothing but the key press could fill this spy.
    QSignalSpy tempoEdited(&tempo, &StudioFlatSlider::valueEdited);
    QTest::keyClick(&tempo, Qt::Key_PageUp);
    EXPECT_TRUE(tempoEdited.isEmpty());
}

TEST_F(KitFlatSlider, AFractionalStepWritesOnlyWholeStepsFromTheLowerBound) {
    StudioFlatSlider slider(0.1, 1.0, 0.05);
    std::vector<double> values;
    for (double raw = 0.05; raw <= 1.05; raw += 0.001)
        values.push_back(slider.roundedValue(raw));
    // std::unique drops only neighbouring duplicates, hence the sort. It compares exactly, so
    // every raw value that rounds to one step must give the identical double.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    // From 0.1 to 1.0 in steps of 0.05 there are 18 steps and so 19 values. The sweep starts below
    // and ends above the range, so clamping must add no others.
    ASSERT_EQ(values.size(), 19u);
    for (size_t k = 0; k < values.size(); ++k)
        EXPECT_NEAR(values[k], 0.1 + k * 0.05, 1e-12);
}

TEST_F(KitFlatSlider, KnobTrackAndFillTakeTheSchemesColoursAndADisabledKnobTakesTheTrackColour) {
    Gallery gallery;
    auto* enabled = gallery.add(new StudioFlatSlider(40, 240, 1));
    auto* disabled = gallery.add(new StudioFlatSlider(40, 240, 1));
    // Equal bounds leave a span of zero, which position and fill have to cope with.
    auto* empty = gallery.add(new StudioFlatSlider(50, 50, 1));
    for (auto* slider : {enabled, disabled, empty}) {
        slider->setFixedSize(116, 24);
        slider->setValue(140);
        slider->setAccessibleLabel(QStringLiteral("Tempo"));
    }
    empty->setValue(50);
    disabled->setEnabled(false);
    showWindow(gallery);

    struct Case {
        ColorScheme scheme;
        QColor knob, track, fill;
    };
    const Case cases[] = {{ColorScheme::dark, Qt::white, QColor(0x35322F), QColor(0x4E7BDB)},
                          {ColorScheme::light, QColor(0x3A64C4), QColor(0xD8CFC2), QColor(0x3A64C4)}};
    for (const auto& c : cases) {
        useScheme(c.scheme);
        const auto image = grabImage(gallery);
        // Takes x in the slider's own coordinates at y = 12, the middle of its 24 px height, and
        // reads that pixel from the gallery's image.
        const auto at = [&](QWidget* widget, double x) {
            return image.pixelColor(widget->mapTo(&gallery, QPoint(int(x), 12)));
        };
        EXPECT_TRUE(colorsClose(at(enabled, enabled->knobCentreX(140)), c.knob));
        EXPECT_TRUE(colorsClose(at(enabled, 2), c.fill));
        EXPECT_TRUE(colorsClose(at(enabled, 114), c.track));
        // Disabling changes the knob alone; the filled part keeps its colour.
        EXPECT_TRUE(colorsClose(at(disabled, disabled->knobCentreX(140)), c.track));
        EXPECT_TRUE(colorsClose(at(disabled, 2), c.fill));
        // No span: nothing is filled, the knob rests at the start.
        EXPECT_TRUE(colorsClose(at(empty, 60), c.track));
    }
    EXPECT_EQ(enabled->accessibleName(), QStringLiteral("Tempo"));
    writeScreenshots(gallery, QStringLiteral("kit-flat-slider"));
}

}  // namespace
}  // namespace velmo::views::kit::test
