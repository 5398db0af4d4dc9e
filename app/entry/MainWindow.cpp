#include "entry/MainWindow.h"

#include <QAction>
#include <QKeySequence>

namespace velmo::entry {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    // No title of its own: the window system shows the application's name.
    resize(defaultSize);
    setCentralWidget(new QWidget(this));
    // The desktop's quit shortcut (Ctrl+Q) closes the one window, which ends the application the way closing
    // the window does: the event loop returns and the studio is torn down in order.
    // Some key schemes (and the offscreen platform) bind nothing to Quit; Ctrl+Q holds on every desktop.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q))) {
        keys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));
    }
    auto* quit = new QAction(this);
    quit->setShortcuts(keys);
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    addAction(quit);
}

void MainWindow::setContent(QWidget* content) {
    setCentralWidget(content);
}

void MainWindow::bringForward() {
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

}  // namespace velmo::entry
