#pragma once

// The capsule a signed-in user sees at the top of the studio: the credit balance, a thin divider, the account
// menu and the user's account button, each ringed while the keyboard has it. Its outline turns to the accent
// colour while the account is out of credits.
//
// Thread: GUI.

#include "auth/AuthClient.h"
#include "gateway/GenerationClient.h"
#include "views/account/AccountSettings.h"

#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace velmo::views::kit {
class FocusRing;
}

namespace velmo::views::account {

class AccountButton;
class AccountMenuButton;
class CreditBalanceButton;

class AccountBar : public QWidget {
    Q_OBJECT

public:
    AccountBar(std::shared_ptr<const gateway::GenerationClient> client, velmo::auth::AuthClient* authClient,
               AccountSettings settings, QWidget* parent = nullptr);

    CreditBalanceButton* creditBalance() const { return credits_; }
    AccountMenuButton* accountMenu() const { return menu_; }
    AccountButton* accountButton() const { return account_; }
    bool outOfCredits() const { return outOfCredits_; }
    QColor outlineColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CreditBalanceButton* credits_;
    AccountMenuButton* menu_;
    AccountButton* account_;
    std::vector<std::pair<QWidget*, views::kit::FocusRing*>> rings_;
    bool outOfCredits_ = false;
};

}  // namespace velmo::views::account
