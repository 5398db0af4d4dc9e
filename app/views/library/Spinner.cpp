// The spinning progress indicator.

#include "views/library/Spinner.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"

#include <QPainter>

namespace velmo::views::library {
namespace {

// A timer that runs between showEvent and hideEvent advances step_, and paintEvent derives every
// spoke's opacity from it. The drawing keeps no other animation state.
constexpr int kSpokes = 12;

}  // namespace

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
    // Integer division gives 83 ms, so a full turn takes 996 ms.
    timer_.setInterval(1000 / kSpokes);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
    kit::followColorScheme(this);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = kit::StudioPalette::secondaryText.current();
    const qreal radius = kSize / 2.0;
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // Spokes fade behind the leading one.
        const int age = (step_ - spoke + kSpokes) % kSpokes;
        // Adding kSpokes above keeps age from going negative. At step 2, spoke 2 has age 0 and
        // full opacity, while spoke 3 has age 11 and 0.25.
        color.setAlphaF(1.0 - 0.75 * age / (kSpokes - 1));
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Runs from 3.6 to 7.2 off the centre; the round cap adds 0.8 and just reaches the edge at
        // 8.
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.rotate(360.0 / kSpokes);
    }
}

void Spinner::showEvent(QShowEvent* event) {
    timer_.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

}  // namespace velmo::views::library
