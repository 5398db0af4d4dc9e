// The status line's words, colours and pulsing pill, and the small square and capsule buttons: their look in
// both schemes, their clicks, cursors and accessibility texts.

#include "StudioTestSupport.h"

#include "views/kit/StudioPalette.h"
#include "views/studio/StudioSelectionButton.h"
#include "views/studio/StudioSquareButton.h"
#include "views/studio/StudioStatus.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace velmo::views::studio::test {
namespace {

using kit::StudioPalette;
using model::GenerationStatus;
using platform::ColorScheme;

// Sets states on a status widget and on three small button classes, then reads back their
// properties and the pixels they draw. The fixture comes from StudioTest, but these cases use none
// of its playback. The first status case walks one widget through a list of states, so each
// expectation also covers leaving the state before it. The button cases place their widgets in a
// Gallery window and send input through it, so hit testing and cursors take part. Expected colours
// are resolved again after each useScheme call.
class StudioStatusAndButtons : public StudioTest {};

// The platform's standard red in the light and the dark scheme.
QColor systemRed(platform::ColorScheme scheme) {
    return scheme == platform::ColorScheme::dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

TEST_F(StudioStatusAndButtons, TheStatusLineNamesEachStateInItsColour) {
    struct Case {
        GenerationStatus status;
        bool hasClip;
        bool pill;
        const char* title;
        const char* symbol;
        // A function rather than a colour, because the expected value is resolved anew for each
        // scheme in the inner loop.
        std::function<QColor(ColorScheme)> color;
    };
    const auto secondary = [](ColorScheme s) { return StudioPalette::secondaryText.resolve(s); };
    const auto accent = [](ColorScheme s) { return StudioPalette::accent.resolve(s); };
    // Among these cases only idle depends on hasClip: EMPTY without a clip, LOADED with one. A
    // failed status with a clip still reads FAILED, and its reason is not part of the title.
    // queued(0) and queued(7) both read GENERATING, so the number does not show in the pill's
    // title.
    const Case cases[] = {
        {GenerationStatus::idle(), false, false, "EMPTY", "circle.fill", secondary},
        {GenerationStatus::idle(), true, false, "LOADED", "circle.fill", secondary},
        {GenerationStatus::failed(QStringLiteral("Out of credits")), true, false, "FAILED", "circle.fill",
         systemRed},
        {GenerationStatus::pendingSwap(), true, false, "QUEUED · SWAPS NEXT LOOP", "clock.arrow.circlepath",
         accent},
        {GenerationStatus::queued(0), false, true, "GENERATING", "", accent},
        {GenerationStatus::queued(7), true, true, "GENERATING", "", accent},
        {GenerationStatus::generating(), false, true, "GENERATING", "", accent},
    };
    // One widget serves every case, so leftovers would show: after the pendingSwap case the pill
    // cases expect an empty symbol name.
    StudioStatus status;
    status.resize(260, 40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        status.setStatus(c.status, c.hasClip);
        EXPECT_EQ(status.showsPill(), c.pill);
        EXPECT_EQ(status.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(status.symbolName(), QString::fromUtf8(c.symbol));
        EXPECT_EQ(status.accessibleName(),
                  c.pill ? QStringLiteral("Generating") : QString::fromUtf8(c.title));
        for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
            useScheme(scheme);
            // The titles differ in length, and the sampled points are taken from the left edge and
            // half the height, so the widget is first fitted to its current text.
            status.resize(status.sizeHint());
            const QImage image = grabImage(status);
            if (c.pill) {
                // The pill fills the widget; its middle, left of the text, is filled with the accent.
                EXPECT_TRUE(colorsClose(image.pixelColor(6, image.height() / 2), c.color(scheme)));
            } else {
                EXPECT_TRUE(colorsClose(status.labelColor(), c.color(scheme)));
                // The icon's centre is drawn in the label's colour.
                const int icon = image.height() / 2;
                // Both coordinates come from the height, since the icon stands at the left edge:
                // an image 20 pixels high is sampled at (9, 10).
                EXPECT_TRUE(colorsClose(image.pixelColor(icon - 1, icon), c.color(scheme), 24));
            }
        }
    }
}

TEST_F(StudioStatusAndButtons, ThePillsGlowPulsesWhileGeneratingAndStaysStillWithReduceMotion) {
    StudioStatus status;
    status.setStatus(GenerationStatus::generating(), false);
    status.resize(status.sizeHint());
    showWindow(status);
    ASSERT_TRUE(status.isPulsing());
    qreal widest = status.glowRadius();
    // Stops at the first sample above 10 and gives up after 3 seconds, so no phase of the pulse is
    // assumed.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            widest = std::max(widest, status.glowRadius());
            return widest > 10;
        },
        3000));

    // Queued ↔ generating keeps the pulse going; another state ends it at rest.
    status.setStatus(GenerationStatus::queued(2), false);
    EXPECT_TRUE(status.isPulsing());
    status.setStatus(GenerationStatus::idle(), true);
    EXPECT_FALSE(status.isPulsing());
    // Read straight after setStatus with no event processing between, so the glow has to return to
    // rest at once and not fade.
    EXPECT_EQ(status.glowRadius(), StudioStatus::kRestingGlow);

    platform::Appearance::current().setReduceMotion(true);
    status.setStatus(GenerationStatus::generating(), false);
    EXPECT_FALSE(status.isPulsing());
    // Gives a pulse that had wrongly started time to move the glow away from rest.
    QTest::qWait(300);
    EXPECT_EQ(status.glowRadius(), StudioStatus::kRestingGlow);
    // Switching reduce motion off while the pill shows starts the pulse; on again stops it at rest.
    platform::Appearance::current().setReduceMotion(false);
    EXPECT_TRUE(status.isPulsing());
    // Gives the glow time to move, so the last check covers a reset and not a pulse that had
    // barely begun.
    QTest::qWait(300);
    platform::Appearance::current().setReduceMotion(true);
    EXPECT_FALSE(status.isPulsing());
    EXPECT_EQ(status.glowRadius(), StudioStatus::kRestingGlow);
}

TEST_F(StudioStatusAndButtons, SquareButtonsClickOnlyWhileEnabledAndOnlyTheClearButtonDims) {
    velmo::test::screens::Gallery window;
    auto* clear = window.add(new StudioClearButton);
    auto* minus =
        window.add(new StudioTempoStepButton(QStringLiteral("−"), QStringLiteral("Decrease tempo")));
    showWindow(window);
    EXPECT_EQ(clear->size(), QSize(24, 24));
    EXPECT_EQ(minus->size(), QSize(24, 24));
    EXPECT_EQ(clear->toolTip(), QStringLiteral("Clear this loop"));
    EXPECT_EQ(clear->accessibleName(), QStringLiteral("Clear loop"));
    EXPECT_EQ(minus->accessibleName(), QStringLiteral("Decrease tempo"));
    EXPECT_EQ(minus->text(), QStringLiteral("−"));

    // Both buttons leave this loop disabled, and the colour checks below depend on that.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{clear, minus}) {
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        clickThroughWindow(*button, {12, 12});
        EXPECT_EQ(clicks.count(), 1);
        velmo::test::screens::movePointer(*button, {12, 12});
        EXPECT_EQ(velmo::test::screens::windowCursor(*button), Qt::PointingHandCursor);
        // The pointer already rests on the button here; moving to (13, 13) afterwards gives a
        // position that differs from the last.
        button->setEnabled(false);
        clickThroughWindow(*button, {12, 12});
        EXPECT_EQ(clicks.count(), 1);
        // A disabled control shows the arrow, not the pointing hand.
        velmo::test::screens::movePointer(*button, {13, 13});
        EXPECT_EQ(velmo::test::screens::windowCursor(*button), Qt::ArrowCursor);
    }

    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        useScheme(scheme);
        const QColor canvas = StudioPalette::background.resolve(scheme);
        const QColor surface = StudioPalette::surface.resolve(scheme);
        // Inside the rounded square: the surface, at 45 % over the canvas on the disabled clear button only.
        const QImage image = grabImage(window);
        // Four pixels in from the left, at half height, the sample misses the glyph in the middle.
        // This button is disabled too, yet must show the undimmed surface.
        EXPECT_TRUE(colorsClose(image.pixelColor(minus->geometry().topLeft() + QPoint(4, 12)), surface));
        const QColor dimmed = image.pixelColor(clear->geometry().topLeft() + QPoint(4, 12));
        // Each channel mixes 45 % of the surface with 55 % of the canvas: 200 over 100 would give
        // 145.
        QColor surfaceAt45 = surface;
        surfaceAt45.setAlphaF(0.45);
        EXPECT_TRUE(colorsClose(dimmed, velmo::test::screens::composite(surfaceAt45, canvas)));
    }
}

TEST_F(StudioStatusAndButtons, ASelectionButtonShowsAndReportsWhetherItIsSelected) {
    velmo::test::screens::Gallery window;
    auto* button = window.add(new StudioSelectionButton(QStringLiteral("Section")));
    showWindow(window);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    clickThroughWindow(*button, button->rect().center());
    EXPECT_EQ(clicks.count(), 1);
    // The owner decides the selection; a click alone does not select.
    EXPECT_FALSE(button->isSelected());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Section"));

    for (const bool selected : {false, true}) {
        button->setSelected(selected);
        EXPECT_EQ(button->accessibleDescription(),
                  selected ? QStringLiteral("Selected") : QStringLiteral("Not selected"));
        for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
            useScheme(scheme);
            const QImage image = grabImage(*button);
            const QColor fill =
                selected ? StudioPalette::accent.resolve(scheme) : StudioPalette::surface.resolve(scheme);
            EXPECT_TRUE(colorsClose(image.pixelColor(image.width() / 2, 3), fill));
        }
    }
}

}  // namespace
}  // namespace velmo::views::studio::test
