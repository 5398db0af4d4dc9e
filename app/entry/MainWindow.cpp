#include "entry/MainWindow.h"

namespace velmo::entry {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    // No title of its own: the window system shows the application's name.
    resize(defaultSize);
    setCentralWidget(new QWidget(this));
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
