#pragma once

// Everything the application needs from outside, stood in for on loopback inside this process: the
// generation gateway (Gateway) and the authentication service's frontend API (PasswordOnlyAuthService, or
// the stand-in a test gives), with one local account, and bundle settings that point the application at both.
// The product code is the real one: it reaches the stand-ins the way it reaches the services (the gateway's
// https URL, the host in the publishable key) and trusts their certificate, made for this user at the first
// run, only because it was added to this process's trusted authorities.
//
// What lasts between runs lives in a private folder (0700): the gateway's library and balance, the local
// account's password, a random secret made at the first run and kept readable by its owner only, and the
// stand-ins' key (readable by its owner only) and certificate. The gateway serves only session tokens that
// this run's authentication stand-in issued to the one who knew the password.
//
// Construct it after the QCoreApplication and before anything reads the bundle settings: it holds them in an
// in-memory file that VELMO_INFO_JSON names for as long as it lives.
//
// Thread: the GUI thread.

#include "local_studio/auth/AuthStandIn.h"
#include "local_studio/gateway/Gateway.h"
#include "local_studio/server/HttpsServer.h"
#include "platform/Expected.h"
#include "platform/InMemoryBundleSettings.h"
#include "views/auth/OfferedSignIn.h"

#include <QString>

#include <memory>
#include <optional>

namespace velmo::local_studio {

class Services {
public:
    static inline const QString userEmail = QStringLiteral("local@korvandel.test");

    // The private folder of the local studio of `bundleIdentifier`, under the user's data folder.
    static QString dataFolderFor(const QString& bundleIdentifier);

    // `bundleIdentifier` names the preferences and the stored sign-in, so a local run never touches those of
    // the application signed in to the real services; `dataFolder` is where the library and the secret live.
    // `makeAuth` makes the authentication stand-in once the account's password is known.
    Services(QString bundleIdentifier, const QString& dataFolder, const MakeAuthStandIn& makeAuth);
    // With the password-only authentication stand-in.
    Services(QString bundleIdentifier, const QString& dataFolder);

    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // Empty when everything started; otherwise what did not, for the user.
    const QString& error() const { return error_; }
    bool isReady() const { return error_.isEmpty(); }
    Gateway& gateway() { return gateway_; }
    // Null unless isReady().
    AuthStandIn* authService() { return authService_.get(); }
    const QString& bundleIdentifier() const { return bundleIdentifier_; }
    // The local account's password.
    const QString& userPassword() const { return password_; }
    // The certificate a client outside this process trusts to reach the stand-ins, in the private folder.
    const QString& certificateFile() const { return certificateFile_; }

    // Signs the local user in with an authentication client of its own, which stores the sign-in where the
    // application's client restores it from; so the application starts signed in, through its ordinary
    // restore. Runs the event loop until the service has answered. The error says, for the user, why the
    // application will not start signed in: the service refused, or the sign-in could not be stored.
    platform::Expected<auth::Done, QString> signInLocalUser();
    // The local user's sign-in as the sign-in view offers it, through the application's own client: so
    // whoever signed out gets back in without the password and without a restart.
    views::auth::OfferedSignIn localSignIn() const;
    // Signs the local user in as above and answers a session token the gateway accepts; none when the
    // service refused.
    std::optional<QString> sessionToken();

private:
    QString bundleIdentifier_;
    QString error_;
    QString password_;
    QString certificateFile_;
    // What the stand-ins present; without one they cannot be reached, and error() says why.
    std::optional<loopback::ServerIdentity> identity_;
    std::unique_ptr<AuthStandIn> authService_;
    Gateway gateway_;
    platform::InMemoryBundleSettings settings_;
};

}  // namespace velmo::local_studio
