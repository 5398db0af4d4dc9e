/*
 * Draws a gear button whose menu shows the account's identity and offers to copy diagnostics, sign
 * out or reset the local session. Sign-out and reset are coroutines that work through guarded
 * pointers, because the button or the client may be destroyed while an answer is awaited. Both
 * disable the button while they run and show an alert when they fail; success shows nothing here.
 * One status alert is reused for the messages. The client may be null: the identity is then built
 * as for no user, and sign-out and reset end at once.
 */
#include "entry/AccountMenuButton.h"

#include "entry/AccountDiagnostics.h"
#include "entry/GatewayConfiguration.h"
#include "entry/StartupConfiguration.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QApplication>
#include <QClipboard>
#include <QPainter>

namespace velmo::entry {

namespace {

using views::kit::StudioAlert;

constexpr int kSymbolSize = 12;
const QString kAccountTitle = QStringLiteral("Account");

}  // namespace

AccountMenuButton::AccountMenuButton(auth::AuthClient* client, QWidget* parent)
    : QToolButton(parent), client_(client), menu_(new views::kit::StudioMenu(this)) {
    // The header starts empty; the refreshIdentity call at the end of the constructor fills it,
    // with or without a client.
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
    // Reading the identity again just before the menu shows keeps the header current even if it
    // changed without a stateChanged signal.
    connect(menu_, &views::kit::StudioMenu::aboutToShow, this, &AccountMenuButton::refreshIdentity);
    if (client_) {
        connect(client_, &auth::AuthClient::stateChanged, this, &AccountMenuButton::refreshIdentity);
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

// An alert that is still open gets the new text instead of a second window. It deletes itself on
// close, so this relies on statusAlert_ turning null by then; the next message builds a new one.
void AccountMenuButton::showStatus(const QString& text) {
    if (!statusAlert_) {
        statusAlert_ = new StudioAlert(kAccountTitle, QString(), this);
        statusAlert_->addButton(QStringLiteral("OK"), StudioAlert::Role::confirm);
        statusAlert_->setAttribute(Qt::WA_DeleteOnClose);
    }
    statusAlert_->setMessage(text);
    statusAlert_->present();
}

void AccountMenuButton::copyDiagnostics() {
    const QString text =
        diagnosticsText(client_ ? client_->user() : std::nullopt, client_ ? client_->session() : std::nullopt,
                        resolveGenerationBaseURL(), readPublishableKey());
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    showStatus(QStringLiteral("Diagnostics copied to the clipboard."));
}

// Disabling blocks the click that opens the menu, so no second sign-out or reset can start from
// it, and paintEvent dims the symbol.
void AccountMenuButton::setWorking(bool working) {
    isWorking_ = working;
    setEnabled(!working);
}

void AccountMenuButton::signOutOfAccount() {
    // The returned task is dropped: a QCoro task starts at once and runs to its end without an
    // owner, which is why it takes guarded pointers instead of relying on `this`.
    runSignOut(this, client_);
}

QCoro::Task<> AccountMenuButton::runSignOut(QPointer<AccountMenuButton> menu,
                                            QPointer<auth::AuthClient> client) {
    if (!client) {
        co_return;
    }
    menu->setWorking(true);
    // Built before the call rather than inside it: a temporary made in a conditional within a co_await is
    // destroyed twice by the compiler we build with.
    std::optional<QString> sessionId;
    // Without a session the id stays empty and the sign-out is still requested.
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
                           "session…” to clear it from this Mac."));
    }
    menu->setWorking(false);
}

void AccountMenuButton::confirmReset() {
    // One confirmation at a time: a repeated request leaves the open one as it is. Nothing is
    // cleared until its Reset button is clicked.
    if (resetConfirmation_) {
        return;
    }
    resetConfirmation_ =
        new StudioAlert(QStringLiteral("Reset local session?"),
                        QStringLiteral("Clears the sign-in credentials stored on this Mac and returns "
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
    runReset(this, client_);
}

QCoro::Task<> AccountMenuButton::runReset(QPointer<AccountMenuButton> menu,
                                          QPointer<auth::AuthClient> client) {
    if (!client) {
        co_return;
    }
    menu->setWorking(true);
    // Configures the client again with the same settings the start-up readers give, so it needs no
    // session id and no working session.
    const auto outcome =
        co_await client->reconfigure(readPublishableKey(), authenticationOptions(readBundleIdentifier()));
    // This comes before the check on `menu`, so the credentials go even when the button was
    // destroyed during the wait. The client is checked again because it may have gone too.
    if (!outcome && client) {
        // The stored sign-in must not survive a reset that could not finish in place.
        client->removeStoredCredentials();
    }
    if (!menu) {
        co_return;
    }
    if (!outcome) {
        menu->showStatus(
            QStringLiteral("Couldn't reset the session in place (") + outcome.error().localizedDescription() +
            QStringLiteral("). Stored credentials were cleared — quit and reopen Korvandel to finish "
                           "signing out."));
    }
    menu->setWorking(false);
}

QSize AccountMenuButton::sizeHint() const {
    // 12 for the symbol plus 4 gives a 16 by 16 button; paintEvent then centres the symbol with
    // (16 - 12) / 2 = 2 on each side.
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

}  // namespace velmo::entry
