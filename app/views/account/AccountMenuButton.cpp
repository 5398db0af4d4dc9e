#include "views/account/AccountMenuButton.h"

#include "views/account/AccountDiagnostics.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QApplication>
#include <QClipboard>
#include <QPainter>

namespace velmo::views::account {

namespace {

using views::kit::StudioAlert;

constexpr int kSymbolSize = 12;
const QString kAccountTitle = QStringLiteral("Account");

// The "Account" alert belongs to the window rather than to the menu: a sign-out or reset can take the account
// bar, and the menu with it, out of the window before its outcome arrives, and the outcome must still be
// seen.
StudioAlert* openAccountAlert(StudioAlert* alert, QWidget* window, const QString& text) {
    if (!alert) {
        alert = new StudioAlert(kAccountTitle, QString(), window);
        alert->addButton(QStringLiteral("OK"), StudioAlert::Role::confirm);
        alert->setAttribute(Qt::WA_DeleteOnClose);
    }
    alert->setMessage(text);
    alert->present();
    return alert;
}

}  // namespace

AccountMenuButton::AccountMenuButton(velmo::auth::AuthClient* client, AccountSettings settings,
                                     QWidget* parent)
    : QToolButton(parent),
      client_(client),
      settings_(std::move(settings)),
      menu_(new views::kit::StudioMenu(this)) {
    identity_ = menu_->addHeader(QString());
    connect(menu_->addItem(QStringLiteral("Copy diagnostics")), &QAction::triggered, this,
            &AccountMenuButton::copyDiagnostics);
    connect(menu_->addItem(QStringLiteral("Sign out")), &QAction::triggered, this,
            &AccountMenuButton::signOutOfAccount);
    menu_->addSeparator();
    connect(menu_->addItem(QStringLiteral("Reset local session…")), &QAction::triggered, this,
            &AccountMenuButton::confirmReset);
    setAutoRaise(true);
    // A disabled button takes no click, so the menu cannot open while a sign-out or reset runs.
    connect(this, &QToolButton::clicked, this, [this] { menu_->popupBelow(this); });
    setAccessibleName(QStringLiteral("Account settings"));
    setAccessibleDescription(QStringLiteral("Sign out or reset the locally stored session"));
    views::kit::usePointingHandCursor(this);
    views::kit::followColorScheme(this);
    connect(menu_, &views::kit::StudioMenu::aboutToShow, this, &AccountMenuButton::refreshIdentity);
    if (client_) {
        connect(client_, &velmo::auth::AuthClient::stateChanged, this, &AccountMenuButton::refreshIdentity);
    }
    refreshIdentity();
}

void AccountMenuButton::refreshIdentity() {
    const QString identity = accountIdentityText(client_ ? client_->user() : std::nullopt);
    identity_->setText(identity);
    setToolTip(identity);
}

QString AccountMenuButton::status() const {
    return statusAlert_ ? statusAlert_->message() : QString();
}

void AccountMenuButton::showStatus(const QString& text) {
    statusAlert_ = openAccountAlert(statusAlert_, window(), text);
}

void AccountMenuButton::copyDiagnostics() {
    const QString text =
        diagnosticsText(client_ ? client_->user() : std::nullopt, client_ ? client_->session() : std::nullopt,
                        settings_.generationBaseURL, settings_.publishableKey);
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    showStatus(QStringLiteral("Diagnostics copied to the clipboard."));
}

void AccountMenuButton::setWorking(bool working) {
    isWorking_ = working;
    setEnabled(!working);
}

void AccountMenuButton::signOutOfAccount() {
    runSignOut(this, client_);
}

QCoro::Task<> AccountMenuButton::runSignOut(QPointer<AccountMenuButton> menu,
                                            QPointer<velmo::auth::AuthClient> client) {
    if (!client) {
        co_return;
    }
    menu->setWorking(true);
    // Built before the call rather than inside it: a temporary made in a conditional within a co_await is
    // destroyed twice by the compiler we build with.
    std::optional<QString> sessionId;
    if (const auto session = client->session()) {
        sessionId = session->id;
    }
    const auto outcome = co_await client->signOut(sessionId);
    if (!menu) {
        co_return;
    }
    if (!outcome) {
        menu->showStatus(
            QStringLiteral("Sign out failed: ") + outcome.error().localizedDescription() +
            QStringLiteral("\n\nThe session may already be invalid on the server. Use “Reset local "
                           "session…” to clear it from this computer."));
    }
    menu->setWorking(false);
}

void AccountMenuButton::confirmReset() {
    if (resetConfirmation_) {
        return;
    }
    resetConfirmation_ =
        new StudioAlert(QStringLiteral("Reset local session?"),
                        QStringLiteral("Clears the sign-in credentials stored on this computer and returns "
                                       "you to the sign-in screen. Use this if Korvandel thinks "
                                       "you're signed in but generation keeps failing."),
                        this);
    resetConfirmation_->setAttribute(Qt::WA_DeleteOnClose);
    resetConfirmation_->addButton(QStringLiteral("Cancel"), StudioAlert::Role::cancel);
    connect(resetConfirmation_->addButton(QStringLiteral("Reset"), StudioAlert::Role::confirm),
            &QAbstractButton::clicked, this, &AccountMenuButton::resetLocalSession);
    resetConfirmation_->present();
}

void AccountMenuButton::resetLocalSession() {
    runReset(this, client_, settings_.publishableKey, settings_.authenticationOptions);
}

QCoro::Task<> AccountMenuButton::runReset(QPointer<AccountMenuButton> menu,
                                          QPointer<velmo::auth::AuthClient> client, QString publishableKey,
                                          velmo::auth::AuthOptions options) {
    if (!client) {
        co_return;
    }
    menu->setWorking(true);
    // The client forgets the user as the reset begins, so the gate takes this menu away while it runs; the
    // window stays and shows the outcome.
    const QPointer<QWidget> window = menu->window();
    const auto outcome = co_await client->reconfigure(publishableKey, options);
    bool cleared = true;
    if (!outcome && client) {
        // The stored sign-in must not survive a reset that could not finish in place.
        cleared = client->removeStoredCredentials();
    }
    if (!outcome) {
        // Saying the credentials were cleared when they were not would leave the user signed in unawares.
        const QString text =
            QStringLiteral("Couldn't reset the session in place (") + outcome.error().localizedDescription() +
            (cleared
                 ? QStringLiteral("). Stored credentials were cleared — quit and reopen Korvandel to finish "
                                  "signing out.")
                 : QStringLiteral("), and the stored credentials could not be cleared either — quit and "
                                  "reopen Korvandel, then reset again."));
        if (menu) {
            menu->showStatus(text);
        } else if (window) {
            openAccountAlert(nullptr, window, text);
        }
    }
    if (menu) {
        menu->setWorking(false);
    }
}

QSize AccountMenuButton::sizeHint() const {
    return QSize(kSymbolSize + 4, kSymbolSize + 4);
}

void AccountMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }
    const QRectF square((width() - kSymbolSize) / 2.0, (height() - kSymbolSize) / 2.0, kSymbolSize,
                        kSymbolSize);
    views::kit::drawSymbol(painter, QStringLiteral("gearshape.fill"), square,
                           views::kit::StudioPalette::secondaryInk.current());
}

}  // namespace velmo::views::account
