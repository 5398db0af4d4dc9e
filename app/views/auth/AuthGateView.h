#pragma once

// The signed-out screen: the sign-in flow above a footer that switches between signing in and creating an
// account. It starts in sign-in-or-up; "Create account" shows the sign-up flow and "Sign in" returns to
// sign-in-or-up (never to the plain sign-in). A change of mode replaces the flow, so the new one starts from
// its beginning. Where the service's instance takes no new accounts, the footer is not shown (in the
// sign-in modes). A way in offered by the one running the application is on the first step of every mode
// but sign-up.
//
// Thread: GUI.

#include "auth/AuthClient.h"
#include "views/auth/AuthFlowView.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmo::views::auth {

class AuthGateView : public QWidget {
    Q_OBJECT

public:
    explicit AuthGateView(velmo::auth::AuthClient* client, QWidget* parent = nullptr);

    AuthMode authMode() const { return mode_; }
    // A line on the sign-in step that says why the user is here (kept when the mode changes); empty for none.
    void setNotice(const QString& text);
    void offerSignIn(const OfferedSignIn& offered);
    AuthFlowView* flow() const { return flow_; }
    QLabel* footerPrompt() const { return prompt_; }
    QPushButton* footerToggle() const { return toggle_; }
    QWidget* footer() const { return footer_; }

private:
    void showMode(AuthMode mode);

    QPointer<velmo::auth::AuthClient> client_;
    AuthMode mode_ = AuthMode::signInOrUp;
    QString notice_;
    OfferedSignIn offered_;
    QVBoxLayout* flowArea_;
    AuthFlowView* flow_ = nullptr;
    QWidget* footer_;
    QLabel* prompt_;
    QPushButton* toggle_;
};

}  // namespace velmo::views::auth
