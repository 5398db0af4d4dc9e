// The segmented picker's drawing and input.

#include "views/kit/SegmentedPicker.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace velmo::views::kit {

// StrongFocus on the widget takes focus by Tab and by click; a plain QWidget takes none, and the
// arrow keys would never arrive in keyPressEvent.
SegmentedPicker::SegmentedPicker(const QStringList& labels, QWidget* parent)
    : QWidget(parent), labels_(labels), focusRing_(new FocusRing(this)) {
    setFont(studioFont(StudioFace::medium, 12));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    usePointingHandCursor(this);
    followColorScheme(this);
}

// Emits nothing, so the owner can call it from its segmentChosen handler without a loop. An index
// outside the labels leaves the current segment as it was.
void SegmentedPicker::setCurrentIndex(int index) {
    if (index == current_ || index < 0 || index >= labels_.size())
        return;
    current_ = index;
    update();
}

// Both edges come from the running product, not from a rounded segment width, so neighbours share
// an edge and the last one ends at width(). Three segments in 100 px span 0-33, 33-66 and 66-100.
QRect SegmentedPicker::segmentRect(int index) const {
    // With no labels the divisor is still 1, which avoids a division by zero.
    const auto count = qMax(1, int(labels_.size()));
    const auto left = width() * index / count;
    const auto right = width() * (index + 1) / count;
    return QRect(left, 0, right - left, height());
}

QSize SegmentedPicker::sizeHint() const {
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (const auto& label : labels_)
        widest = qMax(widest, metrics.horizontalAdvance(label));
    // Segments are equal, so each gets the widest label plus 20 px: labels up to 40 px wide in
    // three segments ask for 180 px.
    return QSizeF((widest + 20) * labels_.size(), metrics.height() + 10).toSize();
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    const auto scheme = currentScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px pen on whole pixels and keeps the stroke inside the
    // widget.
    const auto outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const auto radius = 7.0;
    painter.setPen(QPen(StudioPalette::border.resolve(scheme), 1));
    painter.setBrush(StudioPalette::surface.resolve(scheme));
    painter.drawRoundedRect(outline, radius, radius);
    focusRing_->paint(painter, outline, radius);

    painter.setFont(font());
    for (int i = 0; i < labels_.size(); ++i) {
        const QRectF segment = segmentRect(i);
        if (i == current_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(StudioPalette::accent.resolve(scheme));
            // Inset by 2 px with a radius 2 px smaller, so its corners run parallel to the
            // outline's.
            painter.drawRoundedRect(segment.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
        }
        painter.setPen(i == current_ ? QColor(Qt::white) : StudioPalette::primaryText.resolve(scheme));
        painter.drawText(segment, Qt::AlignCenter, labels_[i]);
    }
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event) {
    for (int i = 0; i < labels_.size(); ++i)
        if (segmentRect(i).contains(event->position().toPoint())) {
            // Only reports: current_ stays until the owner calls setCurrentIndex. A press on the
            // current segment is reported too.
            emit segmentChosen(i);
            return;
        }
}

// Left on the first segment and Right on the last match neither branch and go to QWidget, which
// leaves the event for the parent.
void SegmentedPicker::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left && current_ > 0)
        emit segmentChosen(current_ - 1);
    else if (event->key() == Qt::Key_Right && current_ + 1 < labels_.size())
        emit segmentChosen(current_ + 1);
    else
        QWidget::keyPressEvent(event);
}

}  // namespace velmo::views::kit
