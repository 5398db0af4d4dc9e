#pragma once

// One sign-in flow in the studio's colours: e-mail address and password, then, when the service wants the
// address verified, the code it sent. Three modes:
//   sign-in-or-up: signs an existing account in; an address the service does not know gets a new account;
//   sign-in: existing accounts only;
//   sign-up: creates an account.
// Errors of the flow are shown in the view itself, in words the service gave.
//
// Thread: GUI. The view may go (the gate swaps it) while a step is in flight; the step's late answer then
// touches nothing.

#include "auth/AuthClient.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QLineEdit;

namespace velmo::views::kit {
class StudioButton;
}

namespace velmo::entry {

enum class AuthMode { signInOrUp, signIn, signUp };

class AuthFlowView : public QWidget {
    Q_OBJECT

public:
    AuthFlowView(auth::AuthClient* client, AuthMode mode, QWidget* parent = nullptr);

    AuthMode mode() const { return mode_; }
    QLineEdit* emailField() const { return email_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* codeField() const { return code_; }
    views::kit::StudioButton* continueButton() const { return continue_; }
    QLabel* titleLabel() const { return title_; }
    // The flow's last error in the service's words; empty while there is none.
    QString errorText() const;
    bool isWaitingForCode() const { return waitingForCode_; }

private:
    void submit();
    static QCoro::Task<> runSubmit(QPointer<AuthFlowView> view, QPointer<auth::AuthClient> client,
                                   AuthMode mode, bool codeStep, QString email, QString password,
                                   QString code);
    void finish(std::optional<QString> error, bool needsCode);
    void setBusy(bool busy);

    QPointer<auth::AuthClient> client_;
    AuthMode mode_;
    QLabel* title_;
    QLabel* subtitle_;
    QLineEdit* email_;
    QLineEdit* password_;
    QLineEdit* code_;
    QLabel* error_;
    views::kit::StudioButton* continue_;
    bool waitingForCode_ = false;
};

}  // namespace velmo::entry
