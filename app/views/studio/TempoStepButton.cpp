// The tempo step buttons, drawn in the studio palette.

#include "views/studio/TempoStepButton.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QPainter>

namespace velmo::views::studio {

// Draws a fixed-size square button whose face is its text. The constructor stores symbol and font
// in the button's own properties, and paintEvent() reads them back together with the current
// scheme and pressed state; clicks are left to QAbstractButton.
TempoStepButton::TempoStepButton(const QString& symbol, const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent) {
    setText(symbol);
    setAccessibleName(accessibleName);
    setFont(kit::studioFont(kit::StudioFace::medium, 16));
    setFixedSize(kSide, kSide);
    kit::usePointingHandCursor(this);
    kit::followColorScheme(this);
}

void TempoStepButton::paintEvent(QPaintEvent*) {
    const auto scheme = kit::currentScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // For a side of 24 the outline runs from 0.5 to 23.5, so the 1 px border fills whole pixels
    // and is not cut off.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(kit::StudioPalette::border.resolve(scheme), 1));
    painter.setBrush(kit::StudioPalette::surface.resolve(scheme, isDown() ? 0.7 : 1.0));
    painter.drawRoundedRect(bounds, 7, 7);
    painter.setPen(kit::StudioPalette::primaryText.resolve(scheme));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace velmo::views::studio
