#pragma once

// A soft shadow or glow around a rounded rectangle, painted by the widget itself: Qt allows one graphics
// effect per widget, and the cards need theirs for opacity. Concentric rounded rectangles of falling opacity
// spread `color` (at its own alpha in total) over `blurRadius` pixels beyond the shape.
//
// Thread: GUI (painting).

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace velmo::views::studio {

void paintSoftShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const QColor& color,
                     qreal blurRadius, QPointF offset = {});

}  // namespace velmo::views::studio
