#pragma once

// The one main window of the process. Its content is the sign-in gate, which switches between restoring,
// signing in and the studio; until the gate is installed the window shows an empty page. The desktop's quit
// shortcut closes it, and closing it ends the application.
//
// Thread: the GUI thread.

#include <QMainWindow>

namespace velmo::entry {

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{1100, 760};

    explicit MainWindow(QWidget* parent = nullptr);

    // Installs the window's content; the window owns it.
    void setContent(QWidget* content);
    // Shows the window in front of the others (a second launch asked for it).
    void bringForward();
};

}  // namespace velmo::entry
