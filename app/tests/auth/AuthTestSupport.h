#pragma once

// Shared pieces of the authentication tests: a private data directory per test (the stored credential goes
// there), a client configured against the fake service, and a settable monotonic clock.

#include "auth/ClerkFrontendClient.h"
#include "fakes/auth/FakeAuthService.h"
#include "support/gateway/GatewayTestSupport.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

namespace velmo::auth::fake {

using gateway::fake::finish;

// Points the user's data directory (XDG_DATA_HOME) at a fresh folder for the test's lifetime.
class DataDirectoryScope {
public:
    DataDirectoryScope()
        : previous_(qgetenv("XDG_DATA_HOME")), hadPrevious_(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", directory_.path().toLocal8Bit());
    }
    ~DataDirectoryScope() {
        if (hadPrevious_) {
            qputenv("XDG_DATA_HOME", previous_);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }
    QString path() const { return directory_.path(); }

private:
    QTemporaryDir directory_;
    QByteArray previous_;
    bool hadPrevious_;
};

// A monotonic clock that moves only when told.
struct ManualClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    velmo::auth::MonotonicClock function() {
        return [this] { return now; };
    }
};

inline velmo::auth::AuthOptions testAuthOptions() {
    velmo::auth::AuthOptions options;
    options.credentialServiceName = QStringLiteral("com.korvandel.tests");
    options.redirectURL = QStringLiteral("com.korvandel.tests://callback");
    options.callbackURLScheme = QStringLiteral("com.korvandel.tests");
    return options;
}

// A well-formed key naming a loopback port that nothing listens on any more.
inline QString unreachablePublishableKey() {
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost, 0)) {
        qFatal("no loopback port to borrow");
    }
    return publishableKeyFor(closed.serverPort());
}

// Signs in with a password, confirming this client with the mailed code when the service asks to trust it.
inline platform::Expected<velmo::auth::SignInStep, velmo::auth::AuthError> signInWithPassword(
    velmo::auth::AuthClient& client, const QString& email, const QString& password) {
    auto signIn = client.signInWithPassword(email, password);
    auto step = finish(signIn);
    if (!step || step.value().kind != velmo::auth::SignInStep::Kind::clientTrust) {
        return step;
    }
    auto send = client.sendCode(step.value().factors.first());
    if (auto sent = finish(send); !sent) {
        return sent;
    }
    auto confirm = client.attemptFactor(velmo::auth::FactorStrategy::emailCode, AuthService::emailCode);
    return finish(confirm);
}

// Configures the client and waits until it has loaded.
inline void configureAndLoad(velmo::auth::AuthClient& client, const QString& key) {
    client.configure(key, testAuthOptions());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isLoaded(); }, 20'000));
}

}  // namespace velmo::auth::fake
