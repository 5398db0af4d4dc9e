#pragma once

// The tests' fake authentication service standing in for the local studio's own, set up as that one is (one
// account, its password the only way in, bounded server, no request history), for tests that drive what the
// product's stand-in never offers: a social provider and its browser, a slow restore.

#include "fakes/auth/FakeAuthService.h"
#include "local_studio/auth/AuthStandIn.h"

namespace velmo::local_studio {

class FakeAuthStandIn final : public AuthStandIn {
public:
    FakeAuthStandIn(const loopback::ServerIdentity& identity, const LocalAccount& account)
        : service(identity) {
        service.limitServer({64 * 1024, loopback::ConnectionLimits{16, std::chrono::seconds(30)}, false});
        service.tokenLifetimeSeconds = account.tokenLifetimeSeconds;
        service.addAccount(account.email, account.password);
        service.acceptsCodes = false;
        service.clientTrust = false;
    }

    QString publishableKey() const override { return service.publishableKey(); }
    bool acceptsSessionToken(const QString& token) const override {
        return service.acceptsSessionToken(token);
    }

    auth::fake::AuthService service;
};

// Makes a FakeAuthStandIn for Services and points `made` at it.
inline MakeAuthStandIn fakeAuthInto(FakeAuthStandIn*& made) {
    return [&made](const loopback::ServerIdentity& identity, const LocalAccount& account) {
        auto standIn = std::make_unique<FakeAuthStandIn>(identity, account);
        made = standIn.get();
        return std::unique_ptr<AuthStandIn>(std::move(standIn));
    };
}

}  // namespace velmo::local_studio
