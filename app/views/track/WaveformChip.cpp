// Drawing and hover of the waveform overlays' chip.

#include "views/track/WaveformChip.h"

#include "platform/Appearance.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace velmo::views::track {

namespace {

// Paints a button whose look depends on two independent values: hoverProgress_, from 0 to 1, for
// the fill and hairline, and active_ for the symbol. Enter and leave events go to animateHover(),
// whose animation writes hoverProgress_ and asks for a repaint at each step. The setters store a
// value and call update(), so several changes before the next paint cost one repaint.
constexpr int kHoverMilliseconds = 120;

// Linear: a progress of 0 gives `from` and 1 gives `to`, so mix(0.4, 0.55, 0.5) is 0.475.
double mix(double from, double to, double progress) {
    return from + (to - from) * progress;
}

}  // namespace

WaveformChip::WaveformChip(QWidget* parent) : QAbstractButton(parent), activeTint_(Qt::yellow) {
    setAttribute(Qt::WA_Hover);
    // Tab only: a click on the chip leaves the keyboard's focus where it was.
    setFocusPolicy(Qt::TabFocus);
    focusRing_ = new kit::FocusRing(this);
    hoverAnimation_ = new QVariantAnimation(this);
    hoverAnimation_->setDuration(kHoverMilliseconds);
    hoverAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverProgress_ = value.toDouble();
        update();
    });
    kit::usePointingHandCursor(this);
}

void WaveformChip::setSymbol(const QString& symbolName) {
    symbol_ = symbolName;
    update();
}

void WaveformChip::setActive(bool active) {
    active_ = active;
    update();
}

void WaveformChip::setActiveTint(const QColor& tint) {
    activeTint_ = tint;
    update();
}

QColor WaveformChip::fillColor(double hover) {
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(mix(0.4, 0.55, hover)));
}

QColor WaveformChip::strokeColor(double hover) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(mix(0.25, 0.5, hover)));
}

QColor WaveformChip::symbolColor() const {
    return active_ ? activeTint_ : QColor::fromRgbF(1, 1, 1, 0.9f);
}

QSize WaveformChip::sizeHint() const {
    // 12 + 2 × 4 makes the chip 20 px square.
    const int side = kSymbolSize + 2 * kPadding;
    return {side, side};
}

void WaveformChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side: the 1 px hairline is centred on this path and would otherwise
    // be cut off at the widget's edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath chip;
    chip.addRoundedRect(bounds, kRadius, kRadius);
    painter.fillPath(chip, fillColor(hoverProgress_));
    painter.strokePath(chip, QPen(strokeColor(hoverProgress_), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    const QRectF symbolBox(kPadding, kPadding, width() - 2 * kPadding, height() - 2 * kPadding);
    kit::drawSymbol(painter, symbol_, symbolBox, symbolColor());
    // Adds the half pixel back, so the ring is given the widget's full rectangle.
    focusRing_->paint(painter, bounds.adjusted(-0.5, -0.5, 0.5, 0.5), kRadius);
}

void WaveformChip::enterEvent(QEnterEvent* event) {
    animateHover(true);
    QAbstractButton::enterEvent(event);
}

void WaveformChip::leaveEvent(QEvent* event) {
    animateHover(false);
    QAbstractButton::leaveEvent(event);
}

void WaveformChip::animateHover(bool hovering) {
    // A repeated enter or leave must not restart the animation.
    if (hovering == hovering_)
        return;
    hovering_ = hovering;
    hoverAnimation_->stop();
    const double target = hovering ? 1.0 : 0.0;
    // The animation was stopped above, so no later step can overwrite the value set here.
    if (platform::Appearance::current().reduceMotion()) {
        hoverProgress_ = target;
        update();
        return;
    }
    // Starts from the progress reached so far: a pointer that leaves at 0.6 fades from 0.6 to 0
    // without a jump.
    hoverAnimation_->setStartValue(hoverProgress_);
    hoverAnimation_->setEndValue(target);
    hoverAnimation_->start();
}

}  // namespace velmo::views::track
