// Fading a widget through an opacity effect that exists only while it is needed.

#include "views/kit/FadeEffect.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace velmo::views::kit {

// An opacity effect is attached to a widget below full opacity and removed at 1, and the
// descendants are told only when it comes or goes. The event type is registered once, on first
// use, so senders and receivers compare the same number.
QEvent::Type drawnInEffectChanged() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void setFadeOpacity(QWidget& widget, qreal opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    const bool hadEffect = effect != nullptr;
    if (opacity < 1) {
        if (!effect) {
            effect = new QGraphicsOpacityEffect(&widget);
            widget.setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    } else if (effect) {
        // The widget deletes the effect it replaces.
        widget.setGraphicsEffect(nullptr);
    }
    // Going from 0.4 to 0.7 keeps the effect and tells nobody; going from 1 to 0.4 or back does.
    if (hadEffect == (opacity < 1))
        return;
    QEvent changed(drawnInEffectChanged());
    // The search is recursive and leaves out the widget itself. sendEvent() delivers at once, so
    // one event on the stack serves them all.
    for (QWidget* descendant : widget.findChildren<QWidget*>())
        QCoreApplication::sendEvent(descendant, &changed);
}

qreal fadeOpacity(const QWidget& widget) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget.graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

bool isDrawnInEffect(const QWidget& widget) {
    for (const QWidget* drawn = &widget; drawn != nullptr; drawn = drawn->parentWidget()) {
        if (drawn->graphicsEffect() != nullptr)
            return true;
    }
    return false;
}

}  // namespace velmo::views::kit
