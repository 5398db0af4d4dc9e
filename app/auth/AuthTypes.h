#pragma once

// The values the authentication client hands to the rest of the application: who is signed in, which session
// is current, how the client is configured, how a session token is asked for, and why an operation failed.

#include <QString>
#include <QUrl>

#include <optional>

namespace velmo::auth {

struct AuthUser {
    QString id;
    // Absent when the account has no primary address.
    std::optional<QString> primaryEmailAddress;
    // The names the user gave the service; empty when not given.
    QString firstName = {};
    QString lastName = {};
    // Where the service keeps the user's profile picture; empty when it names none.
    QUrl imageURL = {};

    friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

struct AuthSession {
    QString id;

    friend bool operator==(const AuthSession&, const AuthSession&) = default;
};

// The client's verbosity, quietest first.
enum class AuthLogLevel { error, warning, info, debug, verbose };

// How the client is configured: where it keeps its stored credential and which callback URLs are its own.
struct AuthOptions {
    AuthLogLevel logLevel = AuthLogLevel::error;
    bool telemetryEnabled = true;
    // Names the private folder that holds the stored credential.
    QString credentialServiceName;
    std::optional<QString> credentialAccessGroup;
    std::optional<QUrl> proxyURL;
    // Where the service sends a browser back to.
    QString redirectURL;
    // The only URL scheme whose URLs the client may handle.
    QString callbackURLScheme;
    bool watchConnectivity = false;

    friend bool operator==(const AuthOptions&, const AuthOptions&) = default;
};

struct TokenOptions {
    // A named token template of the service; none asks for the plain session token.
    std::optional<QString> templateName;
    // A cached token is handed out only while it has more than this many seconds left.
    int expirationBufferSeconds = 10;
    // Ask the service even when a usable token is cached.
    bool skipCache = false;
};

// Why an authentication operation failed, with a text that can be shown to the user.
class AuthError {
public:
    enum class Kind {
        // The service could not be reached (no network, refused connection, TLS failure).
        unreachable,
        // The service did not answer in time.
        timedOut,
        // The service refused the request (wrong password, unknown account, expired sign-in …).
        refused,
        // The stored sign-in is no longer valid, or there is no session to ask about.
        notSignedIn,
        // The service answered with something the client cannot use, a token included.
        invalidResponse,
        // The operation needs a configured client, or a sign-in flow that was never started.
        notReady,
    };

    AuthError(Kind kind, QString description) : kind_(kind), description_(std::move(description)) {}

    Kind kind() const { return kind_; }
    const QString& localizedDescription() const { return description_; }

    friend bool operator==(const AuthError&, const AuthError&) = default;

private:
    Kind kind_;
    QString description_;
};

// The value of an operation that succeeds without a result.
struct Done {
    friend bool operator==(Done, Done) = default;
};

// Where a sign-in or sign-up stands after a step.
enum class SignInProgress {
    complete,
    // A code was sent to the e-mail address; the flow continues with the code.
    needsEmailCode,
};

}  // namespace velmo::auth
