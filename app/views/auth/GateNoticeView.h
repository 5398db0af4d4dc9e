#pragma once

// The gate's page for a state in which the studio cannot open yet and the sign-in form would be wrong: a
// title, a message in plain text, a main action and, optionally, a second one. The gate shows it when a
// stored sign-in could not be restored ("Try again") and when the account has a task left to finish on the
// web ("Check again", "Sign out").
//
// Thread: GUI.

#include <QWidget>

class QLabel;

namespace velmo::views::kit {
class StudioButton;
}

namespace velmo::views::auth {

class GateNoticeView : public QWidget {
    Q_OBJECT

public:
    // An empty `secondaryText` leaves the second action out.
    GateNoticeView(const QString& title, const QString& primaryText, const QString& secondaryText = {},
                   QWidget* parent = nullptr);

    void setMessage(const QString& message);
    // While busy the actions are disabled (a retry is running).
    void setBusy(bool busy);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    views::kit::StudioButton* primaryButton() const { return primary_; }
    // Null when the view has no second action.
    views::kit::StudioButton* secondaryButton() const { return secondary_; }

signals:
    void primaryPressed();
    void secondaryPressed();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* title_;
    QLabel* message_;
    views::kit::StudioButton* primary_;
    views::kit::StudioButton* secondary_ = nullptr;
};

}  // namespace velmo::views::auth
