#pragma once

// The values the authentication client hands to the rest of the application: who is signed in, which session
// is current, how the client is configured, how a session token is asked for, what a sign-in asks for next,
// and why an operation failed.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <chrono>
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

// A session the service has created but will not let anyone use until a task of the account is done (choosing
// an organization, for example). Such tasks are finished on the service's web pages.
struct PendingSession {
    QString sessionId;
    AuthUser user;
    // The service's key of the first task left, such as "choose-organization".
    QString taskKey;

    // The task in words, for the gate to name it; an unknown key is named as the service spells it.
    QString taskTitle() const;

    friend bool operator==(const PendingSession&, const PendingSession&) = default;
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

// A way to prove who one is, as the service offers it in a sign-in.
enum class FactorStrategy { password, emailCode, phoneCode, totp, backupCode, resetPasswordEmailCode };

// The service's own name of a strategy ("password", "email_code", "phone_code", "totp", "backup_code",
// "reset_password_email_code"), and back; a name this client does not offer gives none.
QString factorStrategyName(FactorStrategy strategy);
std::optional<FactorStrategy> factorStrategyFromName(QStringView name);

struct SignInFactor {
    FactorStrategy strategy = FactorStrategy::password;
    // Where a code goes, as the service masks it ("a***@example.com", "+*******89"); empty for a password,
    // an authenticator app or a backup code.
    QString safeIdentifier;
    // The service's identifier of that address or number; the client needs it back to send the code.
    QString targetId;

    friend bool operator==(const SignInFactor&, const SignInFactor&) = default;
};

// One of the social sign-in providers the service's instance has enabled.
struct SocialProvider {
    // The service's strategy, such as "oauth_google".
    QString strategy;
    // Its name for people, such as "Google".
    QString name;

    friend bool operator==(const SocialProvider&, const SocialProvider&) = default;
};

// What the service's instance offers for signing in and up, as its environment describes it.
struct AuthEnvironment {
    // The social providers a person may choose, in the service's order.
    QList<SocialProvider> socialProviders = {};
    // Whether accounts sign in with a username or a phone number as well as an e-mail address.
    bool usernameSignIn = false;
    bool phoneNumberSignIn = false;
    // The instance's legal terms, which a sign-up that asks for them links to; empty when not given.
    QUrl termsURL = {};
    QUrl privacyPolicyURL = {};
    // What else the instance lets a person do besides signing in with a password: a sign-in code by e-mail,
    // a reset of a forgotten password (by an e-mail code), a new account. An environment that does not say
    // offers them.
    bool emailCodeSignIn = true;
    bool passwordReset = true;
    bool signUps = true;

    friend bool operator==(const AuthEnvironment&, const AuthEnvironment&) = default;
};

// A detail a sign-up may still need besides the e-mail address and password it starts with.
enum class SignUpField { username, firstName, lastName, phoneNumber, legalAccepted };

// The service's own name of a field ("username", "first_name", "last_name", "phone_number",
// "legal_accepted"), and back; a name this client cannot ask for gives none.
QString signUpFieldName(SignUpField field);
std::optional<SignUpField> signUpFieldFromName(QStringView name);

// What the service asks for next in a sign-up.
struct SignUpStep {
    enum class Kind {
        // The account exists and is signed in (or its session has a task left).
        complete,
        // The details in `missingFields` are still needed.
        missingFields,
        // A code went to the e-mail address (`codeSentTo`); the sign-up continues with it.
        emailCode,
        // A code went by text message to the phone number (`codeSentTo`).
        phoneCode,
        // A link went to the e-mail address (`codeSentTo`): the address is confirmed by opening it, and the
        // sign-up is then looked at again (`reloadSignUp`).
        emailLink,
    };

    Kind kind = Kind::complete;
    // In the order a form asks for them: username, first name, last name, phone number, legal terms.
    QList<SignUpField> missingFields;
    QString codeSentTo;

    friend bool operator==(const SignUpStep&, const SignUpStep&) = default;
};

// The details a sign-up is given, each with its value ("true" for accepted legal terms).
using SignUpDetails = QList<QPair<SignUpField, QString>>;

// What the service asks for next in a sign-in.
struct SignInStep {
    enum class Kind {
        // Signed in: the client has a user now, or a pending session when a task is left.
        complete,
        // Prove who you are with one of `factors`.
        firstFactor,
        // The account's second step (authenticator app, backup code, a code by text or e-mail).
        secondFactor,
        // A sign-in from a computer the service does not know yet: a code sent to the account confirms it.
        clientTrust,
        // A reset code was accepted: choose a new password.
        newPassword,
        // A social sign-in made a new account that still needs details: the sign-up goes on with `signUp`.
        signUp,
    };

    Kind kind = Kind::complete;
    // The factors the service offers for this step, in its order.
    QList<SignInFactor> factors;
    // After a code was sent: which factor it was sent for.
    std::optional<SignInFactor> codeSentTo;
    // What the sign-up asks for next, for `signUp`.
    std::optional<SignUpStep> signUp = std::nullopt;

    friend bool operator==(const SignInStep&, const SignInStep&) = default;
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
        // The service asks us to slow down (HTTP 429).
        rateLimited,
        // The service is down or in maintenance (HTTP 5xx, or an answer without its content).
        unavailable,
        // The user left a sign-in in the browser before it came back.
        cancelled,
    };

    AuthError(Kind kind, QString description, QString code = {}, QString parameter = {})
        : kind_(kind),
          description_(std::move(description)),
          code_(std::move(code)),
          parameter_(std::move(parameter)) {}

    Kind kind() const { return kind_; }
    const QString& localizedDescription() const { return description_; }
    // The service's code of the error, such as "form_password_incorrect"; empty when the service sent none.
    const QString& code() const { return code_; }
    // The form field the refusal is about ("identifier", "password", "code", "username" …): the service's
    // own when it names one, else the one its code implies; empty for refusals of no one field.
    QString parameter() const;
    // The service knows no account by the identifier given: the one refusal after which a new account may
    // be offered.
    bool isIdentifierNotFound() const { return code_ == QStringLiteral("form_identifier_not_found"); }
    // How long the service asked to be left alone (its "Retry-After"); none when it did not say.
    std::optional<std::chrono::seconds> retryAfter() const { return retryAfter_; }
    AuthError withRetryAfter(std::optional<std::chrono::seconds> delay) const {
        AuthError copy = *this;
        copy.retryAfter_ = delay;
        return copy;
    }

    friend bool operator==(const AuthError&, const AuthError&) = default;

private:
    Kind kind_;
    QString description_;
    QString code_;
    QString parameter_;
    std::optional<std::chrono::seconds> retryAfter_;
};

// The value of an operation that succeeds without a result.
struct Done {
    friend bool operator==(Done, Done) = default;
};

}  // namespace velmo::auth
