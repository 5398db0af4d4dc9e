#pragma once

// The shape every floating panel of the studio shares (popovers, menus, tooltips, the search field's frame):
// a rounded rectangle in the surface colour inside a hairline border, drawn on pixel centres so the line is
// crisp.
//
// Thread: GUI (painting).

#include "platform/Appearance.h"

#include <QRectF>

class QPainter;

namespace velmo::views::kit {

// Fills `bounds` (the widget's rectangle) with the scheme's surface inside its border, corners of `radius`.
void paintPanel(QPainter& painter, const QRectF& bounds, qreal radius, platform::ColorScheme scheme);

}  // namespace velmo::views::kit
