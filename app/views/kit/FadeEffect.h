#pragma once

// A widget drawn with its children at an opacity below one, through Qt's opacity effect, and with no effect
// at all when fully opaque. Qt paints every repaint inside a widget that carries a graphics effect, even a
// switched-off one, down from the window through each ancestor and its siblings; without one, an opaque
// child (a moving playhead) is painted straight into the window from its own pixels.
//
// A child that paints differently inside an effect (opaque only outside one) learns of each change: every
// descendant receives an event of type drawnInEffectChanged() when the widget gains or loses its effect.
//
// Thread: GUI.

#include <QEvent>

class QWidget;

namespace velmo::views::kit {

// Draws `widget` at `opacity` from now on: through an opacity effect below 1, without any effect at 1.
void setFadeOpacity(QWidget& widget, qreal opacity);
// The opacity setFadeOpacity() draws `widget` at: 1 while it carries no opacity effect.
qreal fadeOpacity(const QWidget& widget);
// Whether `widget` or one of its ancestors carries a graphics effect, so Qt draws it through the effect.
bool isDrawnInEffect(const QWidget& widget);
// The event type a widget's descendants receive when the widget gains or loses its opacity effect.
QEvent::Type drawnInEffectChanged();

}  // namespace velmo::views::kit
