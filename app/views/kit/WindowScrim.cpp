// The veil over a window behind its modal sheet.

#include "views/kit/WindowScrim.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QWindow>

namespace velmo::views::kit {
namespace {

// The window under a modal sheet receives no pointer events, so Qt never updates its cursor: whatever the
// control under the pointer showed (a pointing hand) would stay. The window's own cursor is set directly.
void showWindowCursor(QWidget* window, const QCursor& cursor) {
    if (auto* handle = window->windowHandle())
        handle->setCursor(cursor);
}

}  // namespace

WindowScrim::WindowScrim(QWidget* window) : QWidget(window) {
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::ArrowCursor);
    hide();
    window->installEventFilter(this);
    followColorScheme(this);
}

void WindowScrim::cover() {
    setGeometry(parentWidget()->rect());
    raise();
    show();
    showWindowCursor(parentWidget(), Qt::ArrowCursor);
}

void WindowScrim::uncover() {
    hide();
    const QWidget* under = QApplication::widgetAt(QCursor::pos());
    if (under && under->window() == parentWidget())
        showWindowCursor(parentWidget(), under->cursor());
}

bool WindowScrim::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void WindowScrim::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), StudioPalette::scrim.current());
}

}  // namespace velmo::views::kit
