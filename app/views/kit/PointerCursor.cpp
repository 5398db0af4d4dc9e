// Keeps a control's cursor in step with its enabled state.

#include "views/kit/PointerCursor.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace velmo::views::kit {
namespace {

void applyCursor(QWidget* widget) {
    if (widget->isEnabled())
        widget->setCursor(Qt::PointingHandCursor);
    else
        widget->setCursor(Qt::ArrowCursor);
}

// Qt picks a window's cursor when the pointer moves, and a disabled control under it hands the choice to its
// parent; enabling the control under a resting pointer would keep the arrow until the next move.
void showUnderRestingPointer(QWidget* widget) {
    auto* window = widget->window()->windowHandle();
    if (!window || !widget->isVisible() || !widget->underMouse())
        return;
    window->setCursor(widget->cursor());
}

class PointerCursorFollower : public QObject {
public:
    explicit PointerCursorFollower(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            auto* widget = static_cast<QWidget*>(watched);
            applyCursor(widget);
            if (widget->isEnabled())
                showUnderRestingPointer(widget);
        }
        return false;
    }
};

}  // namespace

void usePointingHandCursor(QWidget* widget) {
    applyCursor(widget);
    new PointerCursorFollower(widget);
}

}  // namespace velmo::views::kit
