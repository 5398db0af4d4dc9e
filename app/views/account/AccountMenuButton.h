#pragma once

// The gear menu of the account bar: who is signed in (section title and tooltip), "Copy diagnostics", "Sign
// out" and "Reset local session…". The reset starts the authentication client over in place with the same key
// and options as at start-up; when that fails it removes the stored credentials before saying so. Every
// outcome that needs words goes to one "Account" alert; a new message replaces one not yet acknowledged.
//
// While a sign-out or reset runs the menu is disabled, so no second one starts. A successful one usually
// removes the account bar and this menu with it while the call is still returning: the call holds only a
// guarded pointer to the menu, and its late outcome touches nothing that is gone.
//
// Thread: GUI.

#include "auth/AuthClient.h"
#include "views/account/AccountSettings.h"
#include "views/kit/StudioAlert.h"
#include "views/kit/StudioMenu.h"

#include <QPointer>
#include <QToolButton>

#include <QCoro/QCoroTask>

class QAction;

namespace velmo::views::account {

class AccountMenuButton : public QToolButton {
    Q_OBJECT

public:
    // The diagnostics name `settings`' gateway and key; a reset configures the client with its key and
    // options.
    AccountMenuButton(velmo::auth::AuthClient* client, AccountSettings settings, QWidget* parent = nullptr);

    views::kit::StudioMenu* accountMenu() const { return menu_; }
    bool isWorking() const { return isWorking_; }
    // The message the "Account" alert shows; empty while none is.
    QString status() const;
    views::kit::StudioAlert* statusAlert() const { return statusAlert_; }
    views::kit::StudioAlert* resetConfirmation() const { return resetConfirmation_; }

    // Puts the diagnostics text on the clipboard (replacing what it held) and says so.
    void copyDiagnostics();
    void signOutOfAccount();
    // Asks first; the reset starts only when the user confirms.
    void confirmReset();
    void resetLocalSession();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QCoro::Task<> runSignOut(QPointer<AccountMenuButton> menu,
                                    QPointer<velmo::auth::AuthClient> client);
    static QCoro::Task<> runReset(QPointer<AccountMenuButton> menu, QPointer<velmo::auth::AuthClient> client,
                                  QString publishableKey, velmo::auth::AuthOptions options);
    void setWorking(bool working);
    void showStatus(const QString& text);
    void refreshIdentity();

    QPointer<velmo::auth::AuthClient> client_;
    AccountSettings settings_;
    views::kit::StudioMenu* menu_ = nullptr;
    QAction* identity_ = nullptr;
    QPointer<views::kit::StudioAlert> statusAlert_;
    QPointer<views::kit::StudioAlert> resetConfirmation_;
    bool isWorking_ = false;
};

}  // namespace velmo::views::account
