// Drawing the settings switch.

#include "shell/SettingsSwitch.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioPalette.h"

#include <QPainter>

namespace velmo::shell {

using views::kit::StudioPalette;

namespace {

constexpr QSize kSize(36, 20);
constexpr qreal kKnobInset = 2;

}  // namespace

SettingsSwitch::SettingsSwitch(QWidget* parent)
    : QAbstractButton(parent), focusRing_(new views::kit::FocusRing(this)) {
    // Without this a click would emit clicked() but never change isChecked() or emit toggled().
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kSize);
    views::kit::usePointingHandCursor(this);
    views::kit::followColorScheme(this);
}

QSize SettingsSwitch::sizeHint() const {
    return kSize;
}

// At 36 × 20 the radius is 10, so the centre is (26, 10) when on and (10, 10) when off. Painting
// uses the same point.
QPointF SettingsSwitch::knobCenter() const {
    const qreal radius = height() / 2.0;
    return {isChecked() ? width() - radius : radius, radius};
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity stays set on the painter, so it dims the capsule, the knob and whatever the
    // focus ring draws.
    if (!isEnabled())
        painter.setOpacity(0.45);
    const auto scheme = views::kit::currentScheme();
    const qreal radius = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? StudioPalette::accent.resolve(scheme)
                                 : StudioPalette::sliderTrack.resolve(scheme));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setBrush(Qt::white);
    // 10 less the inset of 2 gives a knob of radius 8, which leaves a 2 px rim of the capsule
    // visible around its end.
    const qreal knob = radius - kKnobInset;
    painter.drawEllipse(knobCenter(), knob, knob);
    focusRing_->paint(painter, QRectF(rect()), radius, isChecked());
}

}  // namespace velmo::shell
