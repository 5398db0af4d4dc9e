// The window-modal sheet, how it tells the user's dismissal from the program's close, and a page's sheet:
// centred over the page with the window dimmed behind it.

#include "views/kit/Sheet.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/WindowScrim.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace velmo::views::kit {

Sheet::Sheet(QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    followColorScheme(this);
}

void Sheet::setPlacedOverPage() {
    if (placedOverPage_)
        return;
    placedOverPage_ = true;
    // The page's size and place decide where the sheet stands.
    parentWidget()->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &Sheet::reclaimFocus);
}

void Sheet::reclaimFocus(QWindow* focused) {
    // A window that a modal sheet blocks takes no keys: left with the focus, it would swallow Escape.
    QWidget* window = parentWidget()->window();
    if (!isVisible() || !focused || focused != window->windowHandle())
        return;
    // Deferred: the platform is still handing the focus over.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        raise();
        activateWindow();
    });
}

void Sheet::present() {
    if (placedOverPage_) {
        QWidget* window = parentWidget()->window();
        if (!scrim_ || scrim_->parentWidget() != window) {
            delete scrim_;
            scrim_ = new WindowScrim(window);
            // The window's place on the screen moves the page with it.
            window->installEventFilter(this);
        }
        place();
        scrim_->cover();
    }
    open();
}

void Sheet::place() {
    QWidget* page = parentWidget();
    resize(sizeHint().expandedTo(minimumSizeHint()));
    const QPoint centre = page->mapToGlobal(page->rect().center());
    // Never above the page's top, so a sheet taller than the page still shows its title.
    const int top = std::max(centre.y() - height() / 2, page->mapToGlobal(QPoint(0, 0)).y());
    move(centre.x() - width() / 2, top);
}

void Sheet::dismiss() {
    // done() hides without passing through reject(), the one path a user's dismissal takes.
    done(QDialog::Accepted);
}

void Sheet::reject() {
    // Escape and the close control both arrive here (QDialog's close event calls reject()).
    const auto wasVisible = isVisible();
    QDialog::reject();
    if (wasVisible)
        emit userDismissed();
}

bool Sheet::event(QEvent* event) {
    // Content that grows or shrinks while the sheet is up (rows arriving) keeps it centred at its new size.
    // The type is read first: a deferred delete destroys the sheet inside QDialog::event, so no member may be
    // touched after it unless the event was a layout request.
    const bool relayout = event->type() == QEvent::LayoutRequest;
    const bool result = QDialog::event(event);
    if (relayout && placedOverPage_ && isVisible())
        place();
    return result;
}

bool Sheet::eventFilter(QObject* watched, QEvent* event) {
    if (placedOverPage_ && isVisible() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    return QDialog::eventFilter(watched, event);
}

void Sheet::hideEvent(QHideEvent* event) {
    if (scrim_)
        scrim_->uncover();
    QDialog::hideEvent(event);
}

void Sheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), StudioPalette::background.current());
}

}  // namespace velmo::views::kit
