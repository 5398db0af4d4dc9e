#pragma once

// An alert or confirmation in the studio's look: a window-modal sheet with a title, a message shown as plain
// text, and one or two capsule buttons at its trailing edge. The confirming button is the primary one and
// answers Return wherever the focus is; the cancelling one is secondary and answers Escape. An alert without
// a cancelling button closes on Escape too, as the user's dismissal. Any button closes the alert before its
// own clicked() reaches the owner. The look follows a scheme change while the alert is open.
//
// Thread: GUI.

#include "views/kit/Sheet.h"

#include <QList>

class QHBoxLayout;
class QLabel;

namespace velmo::views::kit {

class StudioButton;

class StudioAlert : public Sheet {
    Q_OBJECT

public:
    enum class Role { cancel, confirm };

    StudioAlert(const QString& title, const QString& message, QWidget* parent);

    QString title() const;
    QString message() const;
    void setMessage(const QString& message);

    // Adds a button; cancelling buttons sit before the confirming one. At most one of each role.
    StudioButton* addButton(const QString& text, Role role);
    StudioButton* button(Role role) const;
    QList<StudioButton*> buttons() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* title_;
    QLabel* message_;
    QHBoxLayout* buttonRow_;
    StudioButton* cancel_ = nullptr;
    StudioButton* confirm_ = nullptr;
};

}  // namespace velmo::views::kit
