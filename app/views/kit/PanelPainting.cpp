// The floating panels' rounded shape.

#include "views/kit/PanelPainting.h"

#include "views/kit/StudioPalette.h"

#include <QPainter>

namespace velmo::views::kit {

void paintPanel(QPainter& painter, const QRectF& bounds, qreal radius, platform::ColorScheme scheme) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(StudioPalette::border.resolve(scheme), 1));
    painter.setBrush(StudioPalette::surface.resolve(scheme));
    // The 1 px pen is centred on the outline, so the half-pixel inset makes it cover whole pixels
    // inside `bounds`: a left edge at 0 is drawn from 0 to 1.
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

}  // namespace velmo::views::kit
