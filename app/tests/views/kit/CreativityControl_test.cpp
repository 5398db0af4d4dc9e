// The creativity control for both models: which control and explanation show, the slider's steps from real
// drags, and a segment click that the owner takes and shows back.

#include "support/screens/ScreenTestSupport.h"

#include "views/kit/CreativityControl.h"
#include "views/kit/SegmentedPicker.h"
#include "views/kit/StudioFlatSlider.h"

#include <QSignalSpy>
#include <QTest>

#include <set>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

// Drives the control through its public surface: each test builds one, configures it with setters,
// shows it in a window, and then reads its parts or sends them mouse events. Showing comes before
// the checks because a Qt child counts as visible only once its window is shown. Signal spies are
// attached after the setup, so they record just what the mouse causes.
class KitCreativity : public ScreenTest {};

TEST_F(KitCreativity, TheModelPicksTheControlAndTheUsageOrStrengthPicksTheExplanation) {
    struct Case {
        model::GenerationModel model;
        CreativityControl::Usage usage;
        model::ElevenLabsStrength strength;
        bool slider;
        const char* explanation;
    };
    using Usage = CreativityControl::Usage;
    // The two stableAudio3 rows carry different strengths, yet their explanations follow the
    // usage. The last two elevenlabs rows share a usage and differ by strength alone.
    const Case cases[] = {
        {model::GenerationModel::stableAudio3, Usage::transform, model::ElevenLabsStrength::radical, true,
         "Subtle keeps the source; creative reimagines it."},
        {model::GenerationModel::stableAudio3, Usage::section, model::ElevenLabsStrength::similar, true,
         "Subtle stays close to the surrounding bars; creative pushes a bolder reinterpretation."},
        {model::GenerationModel::elevenlabs, Usage::transform, model::ElevenLabsStrength::similar, false,
         "Keeps the source character; changes mainly the timbre."},
        {model::GenerationModel::elevenlabs, Usage::section, model::ElevenLabsStrength::balanced, false,
         "A clearly audible change while staying recognizable."},
        {model::GenerationModel::elevenlabs, Usage::section, model::ElevenLabsStrength::radical, false,
         "A bold reinterpretation, clearly different from the source."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.explanation);
        CreativityControl control(c.usage);
        control.setModel(c.model);
        control.setElevenLabsStrength(c.strength);
        control.resize(260, 100);
        showWindow(control);
        EXPECT_EQ(control.slider()->isVisible(), c.slider);
        EXPECT_EQ(control.picker()->isVisible(), !c.slider);
        EXPECT_EQ(control.explanation(), QString::fromUtf8(c.explanation));
    }
}

TEST_F(KitCreativity, DraggingTheStrengthSliderWritesOnlyNineteenValuesFromTenthToOne) {
    CreativityControl control(CreativityControl::Usage::transform);
    control.setModel(model::GenerationModel::stableAudio3);
    // Starts between the ends, so the drag has to change the value to reach 0.1 as well as 1.
    control.setStrength(0.5);
    control.resize(400, 100);
    showWindow(control);
    QSignalSpy edited(&control, &CreativityControl::strengthEdited);

    auto* slider = control.slider();
    QTest::mousePress(slider, Qt::LeftButton, {}, {0, 12});
    for (int x = 0; x <= slider->width(); x += 3)
        QTest::mouseMove(slider, {x, 12});
    // Steps of 3 px can miss the right end: at a width of 401 the loop stops at 399, one short of
    // the last pixel.
    QTest::mouseMove(slider, {slider->width() - 1, 12});
    QTest::mouseRelease(slider, Qt::LeftButton, {}, {slider->width() - 1, 12});

    // Rounding to whole hundredths hides floating-point error, and the set sorts and drops
    // repeats: 0.15 reported twice becomes a single 15.
    std::set<long> written;
    for (const auto& arguments : edited)
        written.insert(std::lround(arguments.at(0).toDouble() * 100));
    // From 10 to 100 in steps of 5 makes 90 / 5 + 1 = 19 values. The loop below alone would accept
    // a set that ends early, such as 10, 15, 20.
    ASSERT_EQ(written.size(), 19u);
    long expected = 10;
    for (const auto hundredths : written) {
        EXPECT_EQ(hundredths, expected);
        expected += 5;
    }
}

TEST_F(KitCreativity, ChoosingTheThirdSegmentReportsRadicalAndTheOwnersAnswerChangesTheExplanation) {
    Gallery gallery;
    auto* control = gallery.add(new CreativityControl(CreativityControl::Usage::section));
    control->setFixedWidth(260);
    control->setModel(model::GenerationModel::elevenlabs);
    // Plays the owner: the chosen strength goes straight back into the control. Both ends live in
    // one thread, so the setter runs while the signal is being emitted.
    QObject::connect(control, &CreativityControl::elevenLabsStrengthChosen, control,
                     &CreativityControl::setElevenLabsStrength);
    auto* sliderControl = gallery.add(new CreativityControl(CreativityControl::Usage::transform));
    sliderControl->setFixedWidth(260);
    sliderControl->setModel(model::GenerationModel::stableAudio3);
    sliderControl->setStrength(0.5);
    showWindow(gallery);
    QSignalSpy chosen(control, &CreativityControl::elevenLabsStrengthChosen);

    auto* picker = control->picker();
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(2).center());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<model::ElevenLabsStrength>(), model::ElevenLabsStrength::radical);
    EXPECT_EQ(control->explanation(),
              QStringLiteral("A bold reinterpretation, clearly different from the source."));

    const auto [light, dark] = writeScreenshots(gallery, QStringLiteral("kit-creativity-control"));
    // segmentRect is in the picker's coordinates but the screenshots are in the gallery's, hence
    // the mapping. The sample lies 6 px in from the segment's corner, away from its centre.
    const auto chosenSegment = picker->mapTo(&gallery, picker->segmentRect(2).topLeft() + QPoint(6, 6));
    EXPECT_TRUE(colorsClose(light.pixelColor(chosenSegment), QColor(0x3A64C4)));
    EXPECT_TRUE(colorsClose(dark.pixelColor(chosenSegment), QColor(0x4E7BDB)));
}

}  // namespace
}  // namespace velmo::views::kit::test
