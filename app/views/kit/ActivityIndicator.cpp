// The spinning indicator of work in progress.

#include "views/kit/ActivityIndicator.h"

#include "platform/Appearance.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"

#include <QPainter>

namespace velmo::views::kit {
namespace {

constexpr int kSpokes = 12;
// 12 spokes a turn, one turn a second.
constexpr int kStepMilliseconds = 1000 / kSpokes;

}  // namespace

ActivityIndicator::ActivityIndicator(int side, QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    followColorScheme(this);
    timer_.setInterval(kStepMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
    // The preference may change while the indicator turns (from the settings screen): it stops or starts
    // at once rather than at the next showing.
    connect(&platform::Appearance::current(), &platform::Appearance::reduceMotionChanged, this,
            [this](bool reduceMotion) {
                if (reduceMotion)
                    timer_.stop();
                else if (isVisible())
                    timer_.start();
            });
}

void ActivityIndicator::showEvent(QShowEvent*) {
    if (!platform::Appearance::current().reduceMotion())
        timer_.start();
}

void ActivityIndicator::hideEvent(QHideEvent*) {
    timer_.stop();
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = StudioPalette::secondaryText.current();
    const double radius = width() / 2.0;
    const double thickness = std::max(1.5, width() / 10.0);
    painter.translate(radius, radius);
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // The leading spoke at full strength, the ones behind it fading.
        const int age = (step_ - spoke + kSpokes) % kSpokes;
        QColor shade = color;
        shade.setAlphaF(1.0 - 0.75 * age / (kSpokes - 1));
        painter.setPen(QPen(shade, thickness, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius + thickness / 2));
        painter.rotate(360.0 / kSpokes);
    }
}

}  // namespace velmo::views::kit
