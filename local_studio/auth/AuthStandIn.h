#pragma once

// What the local studio needs of whatever stands in for the authentication service: the publishable key that
// leads the application's client to it, and whether a session token is one it issued and still honours (the
// gateway stand-in serves nobody else). The launcher runs the password-only stand-in; tests that drive a
// sign-in the product never offers (a social provider, a slow restore) give it a fake of their own instead.
//
// Thread: the GUI thread.

#include "local_studio/server/HttpsServer.h"

#include <QString>

#include <functional>
#include <memory>

namespace velmo::local_studio {

class AuthStandIn {
public:
    virtual ~AuthStandIn() = default;

    virtual QString publishableKey() const = 0;
    // Whether `token` was issued here, for a session still active, and has not expired.
    virtual bool acceptsSessionToken(const QString& token) const = 0;
};

// The one account a stand-in lets in, and how long its session tokens last.
struct LocalAccount {
    QString email;
    QString password;
    int tokenLifetimeSeconds = 60;
};

using MakeAuthStandIn =
    std::function<std::unique_ptr<AuthStandIn>(const loopback::ServerIdentity&, const LocalAccount&)>;

}  // namespace velmo::local_studio
