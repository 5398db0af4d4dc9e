// Soft shadows from stacked translucent rounded rectangles.

#include "views/studio/SoftShadow.h"

#include <QPainter>

namespace velmo::views::studio {

void paintSoftShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const QColor& color,
                     qreal blurRadius, QPointF offset) {
    const int rings = qMax(1, qRound(blurRadius));
    const qreal total = color.alphaF();
    painter.save();
    painter.setPen(Qt::NoPen);
    // Outer rings first; each inner ring adds to those under it, so the opacity rises toward the shape.
    for (int ring = rings; ring >= 1; --ring) {
        const qreal spread = blurRadius * ring / rings;
        QColor layer = color;
        layer.setAlphaF(total * 2.0 / (rings + 1));
        layer.setAlphaF(layer.alphaF() * (1.0 - (ring - 1.0) / rings));
        painter.setBrush(layer);
        const QRectF rect = shape.translated(offset).adjusted(-spread, -spread, spread, spread);
        painter.drawRoundedRect(rect, cornerRadius + spread, cornerRadius + spread);
    }
    painter.restore();
}

}  // namespace velmo::views::studio
