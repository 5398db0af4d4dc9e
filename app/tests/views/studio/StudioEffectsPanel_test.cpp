// The effects section: one updateEffect per reported slider value, the low-pass row on the cutoff, and a
// bypass that silences the effects in the rendered output and brings every one back exactly.

#include "StudioTestSupport.h"

#include "playback/MixerController.h"
#include "views/kit/StudioFlatSlider.h"
#include "views/studio/StudioEffectsPanel.h"
#include "views/studio/StudioToggle.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace velmo::views::studio::test {
namespace {

using model::ChannelEffect;
using model::EffectKind;
using model::TrackID;

class StudioEffectsPanelTest : public StudioTest {
protected:
    void SetUp() override {
        StudioTest::SetUp();
        panel = window.add(new StudioEffectsPanel(TrackID::drums, controller()));
        panel->setFixedWidth(360);
        showWindow(window);
    }

    void expand() {
        if (!panel->isExpanded())
            QTest::mouseClick(panel->header(), Qt::LeftButton, {}, QPoint(4, panel->header()->height() / 2));
        QApplication::processEvents();
        window.adjustSize();
    }
    void clickToggle(StudioToggle* toggle) {
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(6, toggle->height() / 2));
    }
    ChannelEffect stored(EffectKind kind) {
        for (const auto& effect : controller().effects().value(TrackID::drums)) {
            if (effect.kind == kind)
                return effect;
        }
        return {};
    }

    velmo::test::screens::Gallery window;
    StudioEffectsPanel* panel = nullptr;
};

TEST_F(StudioEffectsPanelTest, StartsCollapsedAndOpensToOneRowPerEffect) {
    EXPECT_FALSE(panel->isExpanded());
    EXPECT_EQ(panel->header()->text(), QStringLiteral("EFFECTS"));
    EXPECT_FALSE(panel->bypassToggle()->isVisible());
    expand();
    EXPECT_TRUE(panel->bypassToggle()->isVisible());
    for (const auto& [kind, name] :
         {std::pair{EffectKind::lowPass, "lowPass"}, std::pair{EffectKind::saturation, "saturation"},
          std::pair{EffectKind::delay, "delay"}, std::pair{EffectKind::reverb, "reverb"}}) {
        ASSERT_NE(panel->effectToggle(kind), nullptr) << name;
        EXPECT_EQ(panel->effectToggle(kind)->text(), QString::fromUtf8(name));
        EXPECT_FALSE(panel->effectToggle(kind)->isChecked());
    }
    // The sliders start in one column whatever the length of the effects' names.
    const auto leftOf = [&](QWidget* part) { return part->mapTo(panel, QPoint(0, 0)).x(); };
    for (const auto kind : model::allCases<EffectKind>())
        EXPECT_EQ(leftOf(panel->effectSlider(kind)), leftOf(panel->effectSlider(EffectKind::lowPass)));
    // An unchecked toggle's box stands out from what is around it in both schemes.
    auto* bypass = panel->bypassToggle();
    const QRect box = bypass->boxRect().toAlignedRect();
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        useScheme(scheme);
        const QImage image = grabImage(window);
        const auto at = [&](int x) {
            return image.pixelColor(bypass->mapTo(&window, QPoint(x, box.center().y())));
        };
        const QColor around = at(box.left() - 2);
        EXPECT_TRUE(colorsClose(around, kit::StudioPalette::background.resolve(scheme)));
        int edge = 0;
        for (const int x : {box.left(), box.left() + 1})
            edge = std::max(edge, std::abs(qGray(at(x).rgb()) - qGray(around.rgb())));
        EXPECT_GE(edge, 40) << "box edge against " << around.name().toStdString();
    }
    useScheme(platform::ColorScheme::light);
    // The low-pass row shows its cutoff on a perceptual travel, the others their mix.
    EXPECT_DOUBLE_EQ(panel->effectSlider(EffectKind::lowPass)->value(),
                     model::lowPassTravelForFirst(stored(EffectKind::lowPass).first));
    EXPECT_EQ(panel->effectSlider(EffectKind::delay)->value(), stored(EffectKind::delay).mix);
    velmo::test::screens::writeScreenshots(window, QStringLiteral("studio-effects"));
}

TEST_F(StudioEffectsPanelTest, EachReportedSliderValueSendsOneUpdateWithTheRowsOtherFields) {
    expand();
    clickToggle(panel->effectToggle(EffectKind::delay));
    ASSERT_TRUE(stored(EffectKind::delay).enabled);

    struct Case {
        EffectKind kind;
        // Which field the slider moves; the other three stay as they were.
        double ChannelEffect::*edited;
        // The stored value for a slider position.
        double (*stored)(double);
    };
    const auto same = [](double position) { return position; };
    for (const auto& c : {Case{EffectKind::delay, &ChannelEffect::mix, same},
                          Case{EffectKind::lowPass, &ChannelEffect::first, model::lowPassFirstForTravel}}) {
        SCOPED_TRACE(model::rawValue(c.kind).toStdString());
        auto* slider = panel->effectSlider(c.kind);
        const ChannelEffect before = stored(c.kind);
        QSignalSpy reported(slider, &kit::StudioFlatSlider::valueEdited);
        QSignalSpy updates(&controller(), &playback::MixerController::effectsChanged);
        const int y = slider->height() / 2;
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(2, y));
        for (int x = 10; x < slider->width(); x += 10)
            QTest::mouseMove(slider, QPoint(x, y));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 2, y));
        ASSERT_GT(reported.count(), 10);
        EXPECT_EQ(updates.count(), reported.count());
        ChannelEffect expected = before;
        expected.*c.edited = c.stored(reported.last().at(0).toDouble());
        EXPECT_EQ(stored(c.kind), expected);
        EXPECT_DOUBLE_EQ(c.stored(slider->value()), expected.*c.edited);
    }
    // From the keys the mix moves by a hundredth of its range per arrow and a tenth per Page key.
    auto* delay = panel->effectSlider(EffectKind::delay);
    const double dragged = stored(EffectKind::delay).mix;
    delay->setFocus();
    QTest::keyClick(delay, Qt::Key_Left);
    EXPECT_NEAR(stored(EffectKind::delay).mix, dragged - 0.01, 1e-9);
    QTest::keyClick(delay, Qt::Key_PageDown);
    EXPECT_NEAR(stored(EffectKind::delay).mix, dragged - 0.11, 1e-9);
}

TEST_F(StudioEffectsPanelTest, BypassSilencesTheEffectsAndUnbypassRestoresEveryOneExactly) {
    // A 3 kHz loop through a low-pass swept down to its lowest cutoff.
    constexpr double kTone = binFrequency(557);  // 2998.5 Hz
    putSineClip(TrackID::drums, kTone, 8);
    controller().togglePlayback();
    harness.pump(kWindow);
    const double open = renderedLevel(kTone);
    ASSERT_GT(open, 0.05);

    expand();
    clickToggle(panel->effectToggle(EffectKind::lowPass));
    auto* cutoff = panel->effectSlider(EffectKind::lowPass);
    QTest::mouseClick(cutoff, Qt::LeftButton, {}, QPoint(0, cutoff->height() / 2));
    clickToggle(panel->effectToggle(EffectKind::delay));
    ASSERT_EQ(stored(EffectKind::lowPass).first, 0.0);
    harness.pump(4 * kWindow);
    const double filtered = renderedLevel(kTone);
    EXPECT_LT(filtered, 0.01 * open) << filtered << " of " << open;
    const auto effectsBefore = controller().effects().value(TrackID::drums);

    clickToggle(panel->bypassToggle());
    EXPECT_TRUE(controller().bypassedTracks().contains(TrackID::drums));
    EXPECT_EQ(panel->header()->text(), QStringLiteral("EFFECTS · BYPASSED"));
    EXPECT_FALSE(panel->rows()->isEnabled());
    EXPECT_EQ(panel->rowsOpacity(), 0.4);
    // The rows keep showing each effect's own values while bypassed.
    EXPECT_TRUE(panel->effectToggle(EffectKind::lowPass)->isChecked());
    EXPECT_EQ(controller().effects().value(TrackID::drums), effectsBefore);
    harness.pump(4 * kWindow);  // the delay's echoes die away
    const double bypassed = renderedLevel(kTone);
    EXPECT_NEAR(bypassed, open, 0.05 * open);
    // Inert while bypassed: a click on a row changes nothing.
    clickToggle(panel->effectToggle(EffectKind::saturation));
    EXPECT_EQ(controller().effects().value(TrackID::drums), effectsBefore);
    velmo::test::screens::writeScreenshots(window, QStringLiteral("studio-effects-bypassed"));

    clickToggle(panel->bypassToggle());
    EXPECT_FALSE(controller().bypassedTracks().contains(TrackID::drums));
    EXPECT_EQ(controller().effects().value(TrackID::drums), effectsBefore);
    EXPECT_TRUE(panel->rows()->isEnabled());
    EXPECT_EQ(panel->rowsOpacity(), 1.0);
    harness.pump(4 * kWindow);
    EXPECT_NEAR(renderedLevel(kTone), filtered, 0.01 * open);
}

}  // namespace
}  // namespace velmo::views::studio::test
