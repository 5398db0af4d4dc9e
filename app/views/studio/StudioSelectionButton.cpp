// The capsule choice button.

#include "views/studio/StudioSelectionButton.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QFontMetricsF>
#include <QPainter>

namespace velmo::views::studio {
namespace {

using kit::StudioPalette;

// Draws a text capsule in one of two looks, chosen by a single flag. The owner changes the flag
// through setSelected(), which also updates the accessible description and repaints; a click alone
// leaves it as it is. The paddings feed only the size hint, and painting centres the text in
// whatever size results.
constexpr qreal kPaddingX = 9;
constexpr qreal kPaddingY = 6;
// A parent's disabled state dims the capsule as the other studio buttons are dimmed.
constexpr qreal kDisabledOpacity = 0.45;

}  // namespace

StudioSelectionButton::StudioSelectionButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent), focusRing_(new kit::FocusRing(this)) {
    setText(title);
    setAccessibleName(title);
    // Has to match the initial `selected_`: setSelected(false) on a new button returns early and
    // would never set this text.
    setAccessibleDescription(QStringLiteral("Not selected"));
    setFont(kit::monospacedFont(10, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    kit::usePointingHandCursor(this);
    kit::followColorScheme(this);
}

void StudioSelectionButton::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    setAccessibleDescription(selected ? QStringLiteral("Selected") : QStringLiteral("Not selected"));
    update();
}

// The size does not depend on the selection, so toggling never moves neighbours. A title 50 wide
// in a font 12 high gives 50 + 18 = 68 by 12 + 12 = 24.
QSize StudioSelectionButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSizeF(metrics.horizontalAdvance(text()) + 2 * kPaddingX, metrics.height() + 2 * kPaddingY)
        .toSize();
}

void StudioSelectionButton::paintEvent(QPaintEvent*) {
    const auto scheme = kit::currentScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height turns the short ends into semicircles: a 24 px high button has bounds 23
    // high and a radius of 11.5.
    const qreal radius = bounds.height() / 2;
    const QColor accent = StudioPalette::accent.resolve(scheme);
    painter.setPen(QPen(selected_ ? accent : StudioPalette::border.resolve(scheme), 1));
    painter.setBrush(selected_ ? accent : StudioPalette::surface.resolve(scheme));
    painter.drawRoundedRect(bounds, radius, radius);
    // The ring is told about the selection because it must stand out against the accent fill as
    // well as the surface.
    focusRing_->paint(painter, bounds, radius, selected_);
    painter.setFont(font());
    painter.setPen(selected_ ? QColor(Qt::white) : StudioPalette::primaryText.resolve(scheme));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace velmo::views::studio
