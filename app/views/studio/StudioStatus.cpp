// The status line: label or pulsing pill.

#include "views/studio/StudioStatus.h"

#include "platform/Appearance.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"
#include "views/studio/SoftShadow.h"
#include "views/track/PlatformColors.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

namespace velmo::views::studio {
namespace {

using kit::StudioPalette;
using Case = model::GenerationStatus::Case;

// Shows a generation status either as an icon with a word or as a filled pill with a turning arc.
// setStatus() stores the new status, and showsPill() decides from it which size, text and painting
// apply. followMotion() is the one place that starts and stops the two endless animations, called
// on a switch between label and pill, on show and hide, and when the reduce-motion setting
// changes. The pulse only changes glow_ and signals it, because the glow is painted by the holder
// through paintGlow(), while the spinner repaints this widget itself.
constexpr qreal kFontSize = 10;
constexpr qreal kIconGap = 4;
constexpr qreal kPillPaddingX = 10;
constexpr qreal kPillPaddingY = 5;
constexpr qreal kSpinnerSize = 10;
constexpr qreal kSpinnerGap = 6;
constexpr int kPulseHalfMs = 1200;
constexpr qreal kGlowOpacity = 0.55;

// Measuring and painting both take their font from here; with different fonts the size hints would
// no longer fit the drawn text.
QFont statusFont() {
    return kit::monospacedFont(kFontSize, QFont::Medium);
}

}  // namespace

StudioStatus::StudioStatus(QWidget* parent)
    : QWidget(parent), pulse_(new QSequentialAnimationGroup(this)), spinner_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Up 1.2 s, down 1.2 s, ease-in-out both ways, for ever.
    for (const auto& [from, to] :
         {std::pair{kRestingGlow, kSwollenGlow}, std::pair{kSwollenGlow, kRestingGlow}}) {
        // Each half belongs to the group, which runs them in turn, so one loop lasts 2 × 1200 =
        // 2400 ms and ends on the radius it began with, without a jump.
        auto* half = new QVariantAnimation(pulse_);
        half->setStartValue(from);
        half->setEndValue(to);
        half->setDuration(kPulseHalfMs);
        half->setEasingCurve(QEasingCurve::InOutSine);
        connect(half, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setGlow(value.toReal()); });
        pulse_->addAnimation(half);
    }
    pulse_->setLoopCount(-1);
    spinner_->setStartValue(0.0);
    spinner_->setEndValue(360.0);
    spinner_->setDuration(1000);
    spinner_->setLoopCount(-1);
    // One turn a second. The angle goes from 0 to 360, which look the same, so the loop has no
    // visible seam.
    connect(spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        spinnerAngle_ = value.toReal();
        update();
    });
    // A change of the setting takes effect at once, even on a pill that is already showing.
    connect(&platform::Appearance::current(), &platform::Appearance::reduceMotionChanged, this,
            &StudioStatus::followMotion);
    kit::followColorScheme(this);
    setAccessibleName(title());
}

void StudioStatus::setStatus(const model::GenerationStatus& status, bool hasClip) {
    // Taken before status_ is replaced, since showsPill() reads status_ and the comparison below
    // needs the old answer.
    const bool wasPill = showsPill();
    status_ = status;
    hasClip_ = hasClip;
    setAccessibleName(showsPill() ? QStringLiteral("Generating") : title());
    if (wasPill != showsPill()) {
        updateGeometry();
        // Queued ↔ generating keeps the pulse running without a restart.
        followMotion();
        // Sent even if the radius is unchanged: a pill that appears at rest has glow_ at 4
        // already, so setGlow() stays silent, yet the holder must paint or erase the glow.
        emit glowChanged();
    }
    update();
}

// Does not call update(), as the glow lies outside this widget. Equal values are dropped, which
// spares the holder needless repaints.
void StudioStatus::setGlow(qreal radius) {
    if (glow_ == radius)
        return;
    glow_ = radius;
    emit glowChanged();
}

bool StudioStatus::showsPill() const {
    return status_.kind() == Case::queued || status_.kind() == Case::generating;
}

QString StudioStatus::title() const {
    switch (status_.kind()) {
        case Case::queued:
        case Case::generating:
            return QStringLiteral("GENERATING");
        case Case::failed:
            return QStringLiteral("FAILED");
        case Case::idle:
            return hasClip_ ? QStringLiteral("LOADED") : QStringLiteral("EMPTY");
        case Case::pendingSwap:
            return QStringLiteral("QUEUED · SWAPS NEXT LOOP");
    }
    return {};
}

QString StudioStatus::symbolName() const {
    if (showsPill())
        return {};
    return status_.kind() == Case::pendingSwap ? QStringLiteral("clock.arrow.circlepath")
                                               : QStringLiteral("circle.fill");
}

QColor StudioStatus::labelColor() const {
    const auto scheme = kit::currentScheme();
    switch (status_.kind()) {
        case Case::failed:
            return track::PlatformColors::red.resolve(scheme);
        case Case::pendingSwap:
        case Case::queued:
        case Case::generating:
            return StudioPalette::accent.resolve(scheme);
        case Case::idle:
            return StudioPalette::secondaryText.resolve(scheme);
    }
    return {};
}

bool StudioStatus::isPulsing() const {
    return pulse_->state() == QAbstractAnimation::Running;
}

// May be called at any time and any number of times: it compares what should run with what does
// run. Hidden widgets and reduced motion stop both animations, so no timer ticks for a pill nobody
// sees.
void StudioStatus::followMotion() {
    const bool animating = showsPill() && isVisible() && !platform::Appearance::current().reduceMotion();
    if (animating) {
        if (!isPulsing()) {
            // Reached only from a standstill. Without the isPulsing() check, each call during a
            // pulse would throw the glow back to 4.
            setGlow(kRestingGlow);
            pulse_->start();
            spinner_->start();
        }
    } else {
        pulse_->stop();
        spinner_->stop();
        setGlow(kRestingGlow);
    }
    update();
}

void StudioStatus::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followMotion();
}

void StudioStatus::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    followMotion();
}

// With a text 60 wide and a line height of 13, the pill is 10 + 6 + 60 + 20 = 96 wide and max(10,
// 13) + 10 = 23 high.
QSizeF StudioStatus::pillSize() const {
    const QFontMetricsF metrics(statusFont());
    return {kSpinnerSize + kSpinnerGap + metrics.horizontalAdvance(QStringLiteral("GENERATING")) +
                2 * kPillPaddingX,
            std::max(kSpinnerSize, metrics.height()) + 2 * kPillPaddingY};
}

QSize StudioStatus::sizeHint() const {
    if (showsPill())
        return pillSize().toSize();
    const QFontMetricsF metrics(statusFont());
    // Reserves a full line height for the icon, whereas paintLabel() draws it at cap height plus
    // 2. The extra pixel in the result makes up for toSize() rounding down, as 80.4 would become
    // 80.
    const qreal labelWidth = metrics.height() + kIconGap + metrics.horizontalAdvance(title());
    return QSizeF(labelWidth + 1, metrics.height()).toSize();
}

void StudioStatus::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (showsPill())
        paintPill(painter);
    else
        paintLabel(painter);
}

void StudioStatus::paintLabel(QPainter& painter) {
    const QFont font = statusFont();
    const QFontMetricsF metrics(font);
    const QColor color = labelColor();
    const qreal iconSize = metrics.capHeight() + 2;
    kit::drawSymbol(painter, symbolName(), QRectF(0, (height() - iconSize) / 2, iconSize, iconSize), color);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(iconSize + kIconGap, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title());
}

// The pill's rectangle is this widget's size moved to `origin`, so the holder must pass the
// widget's position in its own coordinates for glow and pill to meet.
void StudioStatus::paintGlow(QPainter& painter, QPointF origin) const {
    if (!showsPill())
        return;
    QColor glow = StudioPalette::accent.resolve(kit::currentScheme());
    glow.setAlphaF(kGlowOpacity);
    const QRectF pill(origin, QSizeF(size()));
    paintSoftShadow(painter, pill, pill.height() / 2, glow, glow_);
}

void StudioStatus::paintPill(QPainter& painter) {
    const auto scheme = kit::currentScheme();
    const QRectF pill(rect());
    const qreal radius = pill.height() / 2;

    painter.setPen(Qt::NoPen);
    painter.setBrush(StudioPalette::accent.resolve(scheme));
    painter.drawRoundedRect(pill, radius, radius);

    // The spinner: an open white arc turning.
    const QRectF spinner(pill.left() + kPillPaddingX, pill.center().y() - kSpinnerSize / 2, kSpinnerSize,
                         kSpinnerSize);
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign turns
    // the arc clockwise: 90° gives -1440. The span of 270° leaves a quarter open. The 1 px inset
    // keeps the 1.6 px stroke, which reaches 0.8 px outwards, inside the 10 px box.
    painter.drawArc(spinner.adjusted(1, 1, -1, -1), qRound(-spinnerAngle_ * 16), 270 * 16);

    painter.setFont(statusFont());
    painter.setPen(Qt::white);
    painter.drawText(QRectF(spinner.right() + kSpinnerGap, pill.top(), pill.width(), pill.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, title());
}

}  // namespace velmo::views::studio
