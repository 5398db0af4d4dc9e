// Handing a closing press on to the window under a pop-up.

#include "views/kit/PopupPress.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace velmo::views::kit {

void passPressOn(const QMouseEvent& event, const QWidget* anchor) {
    const QPoint global = event.globalPosition().toPoint();
    auto* target = QApplication::widgetAt(global);
    if (!target)
        return;
    if (anchor && (target == anchor || anchor->isAncestorOf(target)))
        return;
    auto* window = target->window()->windowHandle();
    if (!window)
        return;
    // Delivered at once, before the release that follows it, through the window so that modality, the
    // pressed widget and double clicks are handled as for any press.
    const QPointF local = window->mapFromGlobal(event.globalPosition());
    QMouseEvent press(QEvent::MouseButtonPress, local, local, event.globalPosition(), event.button(),
                      event.buttons(), event.modifiers(), event.pointingDevice());
    press.setTimestamp(event.timestamp());
    QCoreApplication::sendEvent(window, &press);
}

}  // namespace velmo::views::kit
