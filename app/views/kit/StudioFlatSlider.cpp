// The flat slider's geometry, drawing and input.

#include "views/kit/StudioFlatSlider.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioPalette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmo::views::kit {
namespace {

constexpr double kBarHeight = 4;
// The knob's box; the drawn circle is 2 px smaller so its edge stays clear of the box.
constexpr double kKnobBox = 20;

}  // namespace

// Delegates to the continuous constructor, which sets up the widget and starts the value at the
// lower bound; only the step is added here.
StudioFlatSlider::StudioFlatSlider(double lower, double upper, double step, QWidget* parent)
    : StudioFlatSlider(lower, upper, parent) {
    step_ = step;
}

StudioFlatSlider::StudioFlatSlider(double lower, double upper, QWidget* parent)
    : QWidget(parent), lower_(lower), upper_(upper), value_(lower), focusRing_(new FocusRing(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    usePointingHandCursor(this);
    followColorScheme(this);
}

void StudioFlatSlider::setValue(double value) {
    // Equal values, and two NaNs, need no redraw.
    if (value == value_ || (std::isnan(value) && std::isnan(value_)))
        return;
    // Stored without clamping, so value() can lie outside the range or be NaN. Drawing copes with
    // both: the fraction is clamped, and NaN is shown at the lower end.
    value_ = value;
    update();
}

// The value is not moved into the new range here. One that now lies outside is drawn at the
// nearest end and keeps its number until the next user input or setValue().
void StudioFlatSlider::setRange(double lower, double upper, std::optional<double> step) {
    lower_ = lower;
    upper_ = upper;
    step_ = step;
    update();
}

double StudioFlatSlider::roundedValue(double raw) const {
    // Steps count from the lower bound, not from zero. With lower 40 and step 5, a raw 52.6 is
    // 2.52 steps, which rounds to 3 and gives 55.
    const auto value = step_ ? lower_ + std::round((raw - lower_) / *step_) * *step_ : raw;
    // Rounding can overshoot when the range is no whole number of steps: in 0 to 10 with step 4, a
    // raw 10 rounds to 12 and is brought back to 10. The inner max keeps the upper limit from
    // falling below the lower one, which std::clamp requires.
    return std::clamp(value, lower_, std::max(lower_, upper_));
}

double StudioFlatSlider::knobCentreX(double value) const {
    const auto span = upper_ - lower_;
    auto fraction = span > 0 ? (value - lower_) / span : 0.0;
    // NaN is tested first because std::clamp would let it through.
    fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    // The centre stays half a knob away from both ends, so the knob is never cut off. At a width
    // of 116 it travels from 10 to 106, and the middle of the range sits at 58.
    return kKnobBox / 2 + fraction * (width() - kKnobBox);
}

QSize StudioFlatSlider::sizeHint() const {
    return {116, 24};
}

// The inverse of knobCentreX(): at a width of 116, x = 58 gives the middle of the range. Positions
// in the outer 10 px or beyond the widget give the bounds, and a widget no wider than the knob
// gives the lower bound.
double StudioFlatSlider::rawValueAt(double x) const {
    const auto travel = width() - kKnobBox;
    const auto fraction = travel > 0 ? std::clamp((x - kKnobBox / 2) / travel, 0.0, 1.0) : 0.0;
    return lower_ + fraction * (upper_ - lower_);
}

// The single path for pointer and keyboard input. The value is stored before the signal, so a slot
// that reads value() sees the new one. The signal goes out even when the rounded value is
// unchanged, as happens while dragging within one step; only the redraw is skipped. A slot may
// call setValue() without looping, since that emits nothing.
void StudioFlatSlider::edit(double raw) {
    const auto rounded = roundedValue(raw);
    const auto changed = rounded != value_;
    value_ = rounded;
    if (changed)
        update();
    emit valueEdited(rounded);
}

void StudioFlatSlider::paintEvent(QPaintEvent*) {
    const auto scheme = currentScheme();
    const auto track = StudioPalette::sliderTrack.resolve(scheme);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const auto middle = height() / 2.0;
    const QRectF bar(0, middle - kBarHeight / 2, width(), kBarHeight);
    painter.setBrush(track);
    painter.drawRoundedRect(bar, 2, 2);

    const auto span = upper_ - lower_;
    auto fraction = span != 0 ? (value_ - lower_) / span : 0.0;
    fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    if (fraction > 0) {
        painter.setBrush(StudioPalette::accent.resolve(scheme));
        // The fill is a share of the whole bar, while the knob moves over a shorter travel. At a
        // quarter of a 116 px slider the fill ends at 29 and the knob's centre is at 34; the two
        // are at most 10 px apart, at the ends.
        painter.drawRoundedRect(QRectF(bar.x(), bar.y(), fraction * bar.width(), bar.height()), 2, 2);
    }

    const auto knobColor = !isEnabled()                  ? track
                           : scheme == ColorScheme::dark ? QColor(Qt::white)
                                                         : StudioPalette::accent.light;
    // A low widget shrinks the knob: 24 px of height gives a diameter of 18, 16 px gives 14.
    const auto diameter = std::min(kKnobBox, double(height())) - 2;
    painter.setBrush(knobColor);
    const QPointF knob(knobCentreX(value_), middle);
    painter.drawEllipse(knob, diameter / 2, diameter / 2);
    focusRing_->paint(painter, QRectF(knob.x() - diameter / 2, knob.y() - diameter / 2, diameter, diameter),
                      diameter / 2, scheme == ColorScheme::light);
}

void StudioFlatSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    edit(rawValueAt(event->position().x()));
}

void StudioFlatSlider::mouseMoveEvent(QMouseEvent* event) {
    // Move events carry no single button, so the held buttons are tested. Qt keeps sending moves
    // here while the button is down, even past the widget's edge, where rawValueAt() holds the
    // value at a bound.
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    edit(rawValueAt(event->position().x()));
}

void StudioFlatSlider::keyPressEvent(QKeyEvent* event) {
    // In a continuous range of 0 to 200 an arrow key moves by 2 and a Page key by 20. For a
    // stepped slider edit() also snaps a value the owner set off the grid: with lower 40 and step
    // 5, Right takes 52 to 57, which rounds to 55.
    const double arrowStep = step_.value_or((upper_ - lower_) * kArrowShare);
    const double pageStep = (upper_ - lower_) * kPageShare;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down:
            edit(value_ - arrowStep);
            break;
        case Qt::Key_Right:
        case Qt::Key_Up:
            edit(value_ + arrowStep);
            break;
        case Qt::Key_PageDown:
        case Qt::Key_PageUp:
            // A stepped slider leaves the Page keys to QWidget, which ignores the event so that a
            // parent can handle it.
            if (step_)
                return QWidget::keyPressEvent(event);
            edit(value_ + (event->key() == Qt::Key_PageUp ? pageStep : -pageStep));
            break;
        case Qt::Key_Home:
            edit(lower_);
            break;
        case Qt::Key_End:
            edit(upper_);
            break;
        default:
            QWidget::keyPressEvent(event);
    }
}

}  // namespace velmo::views::kit
