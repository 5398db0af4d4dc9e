#pragma once

// A window-modal panel over the main window, in the background colour. It tells the user's dismissal (Escape,
// the window's close control) from a close by the program: only the first emits userDismissed(), so a flow
// that cancels on dismissal is not cancelled by its own finish.
//
// A sheet of a page (setPlacedOverPage) stands centred over the page it belongs to, its parent, at its own
// size, wherever the window and the page go; while it is up the rest of the window is dimmed (WindowScrim),
// and a click on the window behind hands the keyboard back to the sheet, as a desktop does for a window
// under its modal dialog, so Escape still reaches the sheet.
//
// Thread: GUI.

#include "views/kit/WindowScrim.h"

#include <QDialog>
#include <QPointer>

namespace velmo::views::kit {

class Sheet : public QDialog {
    Q_OBJECT

public:
    explicit Sheet(QWidget* parent);

    // Shows the sheet window-modal over its parent's window and returns at once.
    void present();
    // Closes the sheet for the program (a finished flow); emits no userDismissed().
    void dismiss();

    // From now on the sheet is placed centred over its parent and dims the rest of the window while it is up.
    void setPlacedOverPage();
    // The veil over the window behind a page's sheet, from its first presentation on; null for other sheets.
    WindowScrim* scrim() const { return scrim_; }

signals:
    // The user closed the sheet with Escape or the window's close control.
    void userDismissed();

public slots:
    void reject() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Sizes the sheet to its content and centres it over the page.
    void place();
    // The window behind took the keyboard focus: the sheet takes it back.
    void reclaimFocus(QWindow* focused);

    bool placedOverPage_ = false;
    // Made in the window the page is in when the sheet is presented: a page is often built before it is
    // placed in its window.
    QPointer<WindowScrim> scrim_;
};

}  // namespace velmo::views::kit
