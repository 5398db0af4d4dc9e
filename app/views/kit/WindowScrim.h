#pragma once

// A veil over a whole window while a modal sheet is up: the window's content shows dimmed behind the sheet,
// as a desktop dims a window behind its modal dialog, and nothing in it looks as if it took a click (the veil
// shows the arrow and lies over every control). It follows the window's size while it shows.
//
// Thread: GUI.

#include <QWidget>

namespace velmo::views::kit {

class WindowScrim final : public QWidget {
    Q_OBJECT

public:
    // Lies over `window` (a top-level widget), hidden until cover().
    explicit WindowScrim(QWidget* window);

    // Shows the veil over the whole window, above every other child, with the arrow in place of whatever
    // cursor the control under the pointer had.
    void cover();
    // Takes the veil away and gives the control under the pointer its own cursor back.
    void uncover();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velmo::views::kit
