#pragma once

// One step of a sign-in flow inside the sign-in card: a title, a line that says what to do, the step's
// fields, the service's last error, the main action and the step's other ways on (links under the action).
//
// Keyboard: the first field takes the focus when the page is shown; Tab moves through the fields, the action
// and the links; Return submits (or presses the focused button); Escape asks to go back a step. While a step
// is in flight the focus stays where the user left it (a pressed action keeps it although it cannot be
// pressed again); a refusal about one field puts the focus there with its text selected, ready to be typed
// over. Errors and notices are shown as plain text: the service's words never become markup.
//
// Thread: GUI.

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace velmo::views::kit {
class StudioButton;
}

namespace velmo::views::auth {

// A line of accent text that acts as a button: the quieter ways on of a step ("Forgot password?").
class AuthLinkButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit AuthLinkButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class AuthStepPage : public QWidget {
    Q_OBJECT

public:
    AuthStepPage(const QString& title, const QString& subtitle, const QString& actionText,
                 QWidget* parent = nullptr);

    // Adds a field below the ones already there; its placeholder and accessible name are `name`.
    // `parameter` is the service's name of what it holds ("identifier", "password", "code" …), by which a
    // refusal about it finds it.
    QLineEdit* addField(const QString& name, QLineEdit::EchoMode echo = QLineEdit::Normal,
                        const QString& parameter = {});
    // The field holding the service's `parameter`; null when the page has none.
    QLineEdit* fieldFor(const QString& parameter) const;
    // Adds a widget above the fields (the social sign-in buttons, a progress indicator).
    void addAboveFields(QWidget* widget, Qt::Alignment alignment = {});
    // Adds a widget below the fields, visited by Tab after them (a check box and its links).
    void addBelowFields(QWidget* widget, const QList<QWidget*>& focusChain);
    // Adds a link below the action.
    AuthLinkButton* addLink(const QString& text);
    // Widgets above the fields that the Tab key visits before the first field (the social buttons).
    void setLeadingFocusChain(const QList<QWidget*>& widgets);

    QString title() const;
    QString subtitle() const;
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QList<QLineEdit*> fields() const { return fields_; }
    views::kit::StudioButton* actionButton() const { return action_; }
    QList<AuthLinkButton*> links() const { return links_; }

    // A line above the fields that says why the user is here ("Your session has ended. Sign in again.");
    // empty hides it.
    void setNotice(const QString& text);
    QString noticeText() const;

    // The last error in the service's words; empty while none is shown.
    QString errorText() const;
    // Shows `text`; with a field, the error is about that field, which takes the focus with its text
    // selected.
    void showError(const QString& text, QWidget* about = nullptr);
    void clearError();
    // While a step is in flight the action is disabled and the fields cannot be edited.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    // Puts the focus in the first field (the action when there is none).
    void focusFirst();

signals:
    // Return in a field, or the action pressed.
    void submitted();
    // Escape.
    void backRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Tab follows the page from top to bottom: leading widgets, fields, the action, the links.
    void refreshTabOrder();

    QLabel* title_;
    QLabel* subtitle_;
    QLabel* notice_;
    QVBoxLayout* aboveFields_;
    QVBoxLayout* fieldColumn_;
    QLabel* error_;
    views::kit::StudioButton* action_;
    QVBoxLayout* linkColumn_;
    QList<QLineEdit*> fields_;
    QList<AuthLinkButton*> links_;
    QList<QWidget*> leading_;
    QList<QWidget*> belowFields_;
    // Where the focus was when the step went in flight; it returns there afterwards.
    QPointer<QWidget> focusBeforeBusy_;
    bool busy_ = false;
};

}  // namespace velmo::views::auth
