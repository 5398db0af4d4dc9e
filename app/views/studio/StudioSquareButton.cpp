// The square icon buttons of the studio.

#include "views/studio/StudioSquareButton.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QPainter>

namespace velmo::views::studio {
namespace {

using kit::StudioPalette;

// Paints a shared square frame and leaves the face to subclasses. The base paintEvent() sets the
// opacity, draws the frame and focus ring, then hands the same painter to paintFace(). Subclasses
// therefore differ only in their face, their texts and whether they dim when disabled.
constexpr qreal kCornerRadius = 7;
constexpr qreal kDisabledOpacity = 0.45;
// The "xmark" glyph at 11 px, semibold.
constexpr qreal kCrossSize = 9;

}  // namespace

StudioSquareButton::StudioSquareButton(bool dimsWhenDisabled, QWidget* parent)
    : QAbstractButton(parent), dimsWhenDisabled_(dimsWhenDisabled), focusRing_(new kit::FocusRing(this)) {
    // A fixed size keeps layouts from stretching the button, so the face geometry can count on a
    // square.
    setFixedSize(kSide, kSide);
    setFocusPolicy(Qt::TabFocus);
    kit::usePointingHandCursor(this);
    kit::followColorScheme(this);
}

void StudioSquareButton::paintEvent(QPaintEvent*) {
    const auto scheme = kit::currentScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (dimsWhenDisabled_ && !isEnabled())
        painter.setOpacity(kDisabledOpacity);
    // For the 24 px side this gives a 23 px square from 0.5 to 23.5, centred at 12, with the 1 px
    // outline fully inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(StudioPalette::border.resolve(scheme), 1));
    painter.setBrush(StudioPalette::surface.resolve(scheme));
    painter.drawRoundedRect(bounds, kCornerRadius, kCornerRadius);
    focusRing_->paint(painter, bounds, kCornerRadius);
    // Drawn last so that the face lies over the fill, and with the opacity set above still in
    // force, so a dimmed button fades its face too.
    paintFace(painter, bounds, StudioPalette::primaryText.resolve(scheme));
}

StudioClearButton::StudioClearButton(QWidget* parent) : StudioSquareButton(true, parent) {
    setToolTip(QStringLiteral("Clear this loop"));
    setAccessibleName(QStringLiteral("Clear loop"));
}

// Centres the 9 px cross on the frame: around a centre of 12 it spans 7.5 to 16.5 both ways.
void StudioClearButton::paintFace(QPainter& painter, const QRectF& rect, const QColor& color) {
    const QRectF face(rect.center().x() - kCrossSize / 2, rect.center().y() - kCrossSize / 2, kCrossSize,
                      kCrossSize);
    kit::drawSymbol(painter, QStringLiteral("xmark"), face, color);
}

StudioTempoStepButton::StudioTempoStepButton(const QString& symbol, const QString& accessibilityLabel,
                                             QWidget* parent)
    : StudioSquareButton(false, parent) {
    // The symbol is kept as the button's text, which paintFace() reads back; the separate
    // accessible name gives screen readers words instead of a bare sign.
    setText(symbol);
    setAccessibleName(accessibilityLabel);
    setFont(kit::studioFont(kit::StudioFace::medium, 16));
}

void StudioTempoStepButton::paintFace(QPainter& painter, const QRectF& rect, const QColor& color) {
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, text());
}

}  // namespace velmo::views::studio
