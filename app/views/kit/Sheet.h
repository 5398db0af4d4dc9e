#pragma once

// A window-modal panel over the main window, in the background colour. It tells the user's dismissal (Escape,
// the window's close control) from a close by the program: only the first emits userDismissed(), so a flow
// that cancels on dismissal is not cancelled by its own finish.
//
// Thread: GUI.

#include <QDialog>

namespace velmo::views::kit {

class Sheet : public QDialog {
    Q_OBJECT

public:
    explicit Sheet(QWidget* parent);

    // Shows the sheet window-modal over its parent's window and returns at once.
    void present();
    // Closes the sheet for the program (a finished flow); emits no userDismissed().
    void dismiss();

signals:
    // The user closed the sheet with Escape or the window's close control.
    void userDismissed();

public slots:
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velmo::views::kit
