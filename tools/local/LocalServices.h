#pragma once

// Everything the application needs from outside, stood in for on loopback inside this process: the
// generation gateway (LocalGateway) and the authentication service's frontend API (the tests' fake service),
// with one local account, and bundle settings that point the application at both. The product code is the
// real one: it reaches the stand-ins the way it reaches the services (the gateway's https URL, the host in
// the publishable key) and trusts their test certificate only because the fake server added it to this
// process's trusted authorities.
//
// Construct it after the QApplication and before anything reads the bundle settings: it holds them in an
// in-memory file that VELMO_INFO_JSON names for as long as it lives.
//
// Thread: the GUI thread.

#include "LocalGateway.h"
#include "support/FakeAuthService.h"
#include "support/platform/InMemoryBundleSettings.h"

#include <QString>

namespace velmo::tools::local {

class LocalServices {
public:
    static inline const QString userEmail = QStringLiteral("local@korvandel.test");
    static inline const QString userPassword = QStringLiteral("local-studio");

    // `bundleIdentifier` names the preferences and the stored sign-in, so a local run never touches those of
    // the application signed in to the real services.
    explicit LocalServices(QString bundleIdentifier);

    LocalServices(const LocalServices&) = delete;
    LocalServices& operator=(const LocalServices&) = delete;

    // False when the bundle settings could not be written.
    bool isReady() const { return ready_; }
    LocalGateway& gateway() { return gateway_; }
    auth::fake::AuthService& authService() { return authService_; }
    const QString& bundleIdentifier() const { return bundleIdentifier_; }

    // Signs the local user in with an authentication client of its own, which stores the sign-in where the
    // application's client restores it from; so the application starts signed in, through its ordinary
    // restore. Runs the event loop until the service has answered; false when it refused.
    bool signInLocalUser();

private:
    QString bundleIdentifier_;
    auth::fake::AuthService authService_;
    LocalGateway gateway_;
    test::InMemoryBundleSettings settings_;
    bool ready_ = false;
};

}  // namespace velmo::tools::local
