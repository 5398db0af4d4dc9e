#pragma once

// Our client of the authentication service's frontend API in its native-application mode. The host comes from
// the publishable key; requests are form-encoded and name the API version this client is written against;
// the long-lived client credential travels in the "Authorization" header, is replaced by the one each answer
// carries (and forgotten when an answer's header clears it), and is kept in the CredentialStore. Session
// tokens live in memory only, cached until they come within the caller's buffer of their expiry; concurrent
// requests for the same token share one call to the service. No answer body is held beyond a limit.
//
// Restoring asks the service once, with a time-out (for silence, and four times as long for the whole
// answer). The service's verdicts end the sign-in: a client it no longer has (its answer without one) or
// its JSON error saying the client or session is invalid (which alone also deletes the stored credential).
// When the service cannot give one (unreachable, too slow, overloaded, or something else answered) the client
// reports itself loaded with nobody signed in and a restore error, keeping the stored credential for the
// next try, so the start never hangs and a valid sign-in is never thrown away. A stored credential set aside
// (the service no longer knew it, or the user chose to sign in anew) is no longer sent but stays stored until
// a new sign-in completes and replaces it.
//
// Any 401 refreshes the client's state once; a refused session token signs the user out when the service's
// code says the session or client is over (revoked, expired, ended, removed, replaced, not found, invalid).
// A 429 or 5xx that names a "Retry-After" (seconds or an HTTP date) keeps this client from asking again
// before then: requests meanwhile fail at once with the busy answer.
//
// A sign-in follows the service's steps (first factors, second factors, trusting this computer, a new
// password after a reset); a sign-up gives the details the instance requires and verifies the address and
// phone number with their codes. A social sign-in sends the service the application's own redirect URL
// exactly, opens the service's page for the provider in the system browser, and completes when the browser
// comes back with the service's nonce while that sign-in waits. Coming back without a nonce, the sign-in is
// read again: a person with no account yet goes on as a sign-up handed over from it, and a refusal or a
// cancellation at the provider ends it with the reason in words. A callback when none waits, or one whose
// nonce was used already, is refused. A sign-up verifies its address by code or by e-mail link, as the
// sign-up itself says.
//
// Threads: the GUI thread only.

#include "auth/AuthClient.h"
#include "auth/CredentialStore.h"
#include "auth/FrontendApiResponses.h"
#include "auth/InFlight.h"
#include "auth/SessionTokenCache.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QPointer>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkReply;

namespace velmo::auth {

// Opens a URL in the system browser; false when no browser took it.
using BrowserOpener = std::function<bool(const QUrl&)>;

class ClerkFrontendClient final : public AuthClient {
    Q_OBJECT

public:
    // A request that stays silent this long, or whose answer takes four times as long in all, has timed out.
    static constexpr std::chrono::milliseconds defaultRequestTimeout{15'000};
    // The largest answer body accepted; the service's JSON objects are far smaller.
    static constexpr qint64 largestAnswer = 1024 * 1024;
    // The frontend API version this client is written against, sent with every request.
    static constexpr const char* apiVersion = "2025-11-10";
    // The longest "Retry-After" honoured; a service asking for longer is asked again after this.
    static constexpr std::chrono::seconds longestRetryAfter{600};

    explicit ClerkFrontendClient(MonotonicClock clock = &std::chrono::steady_clock::now,
                                 std::chrono::milliseconds requestTimeout = defaultRequestTimeout,
                                 QObject* parent = nullptr);
    ~ClerkFrontendClient() override;

    // Replaces the system browser (tests).
    void setBrowserOpener(BrowserOpener opener) { openBrowser_ = std::move(opener); }

    void configure(QString publishableKey, AuthOptions options) override;
    QCoro::Task<platform::Expected<Done, AuthError>> reconfigure(QString publishableKey,
                                                                 AuthOptions options) override;

    bool isLoaded() const override { return loaded_; }
    std::optional<AuthUser> user() const override { return state_.user; }
    std::optional<AuthSession> session() const override { return state_.session; }
    std::optional<AuthError> restoreError() const override { return restoreError_; }
    std::optional<PendingSession> pendingSession() const override { return state_.pending; }
    void reload() override;
    bool sessionEnded() const override { return sessionEnded_; }
    void setStoredSignInAside() override;
    std::optional<QString> credentialProblem() const override { return credentialProblem_; }

    QCoro::Task<platform::Expected<std::optional<QString>, AuthError>> sessionToken(
        QString sessionId, TokenOptions options) override;

    QCoro::Task<platform::Expected<SignInStep, AuthError>> signInWithPassword(QString identifier,
                                                                              QString password) override;
    QCoro::Task<platform::Expected<SignInStep, AuthError>> startSignIn(QString identifier) override;
    QCoro::Task<platform::Expected<SignInStep, AuthError>> sendCode(SignInFactor factor) override;
    QCoro::Task<platform::Expected<SignInStep, AuthError>> attemptFactor(FactorStrategy strategy,
                                                                         QString secret) override;
    QCoro::Task<platform::Expected<SignInStep, AuthError>> setNewPassword(QString password) override;
    QCoro::Task<platform::Expected<AuthEnvironment, AuthError>> environment() override;
    QCoro::Task<platform::Expected<SignInStep, AuthError>> signInWithProvider(QString strategy) override;
    void cancelProviderSignIn() override;

    QCoro::Task<platform::Expected<SignUpStep, AuthError>> signUp(QString email, QString password) override;
    QCoro::Task<platform::Expected<SignUpStep, AuthError>> updateSignUp(SignUpDetails details) override;
    QCoro::Task<platform::Expected<SignUpStep, AuthError>> attemptSignUpCode(QString code) override;
    QCoro::Task<platform::Expected<SignUpStep, AuthError>> reloadSignUp() override;

    QCoro::Task<platform::Expected<Done, AuthError>> signOut(std::optional<QString> sessionId) override;
    bool removeStoredCredentials() override;
    QCoro::Task<platform::Expected<bool, AuthError>> handleURL(QUrl url) override;

private:
    using Form = QList<QPair<QString, QString>>;
    using Self = QPointer<ClerkFrontendClient>;
    using StepResult = platform::Expected<SignInStep, AuthError>;
    using SignUpResult = platform::Expected<SignUpStep, AuthError>;
    using TokenResult = platform::Expected<std::optional<QString>, AuthError>;

    // A social sign-in waiting for the browser to come back.
    struct ProviderFlow {
        QString signInId;
        std::shared_ptr<InFlight<StepResult>> result;
    };
    // The sign-up in progress: which of its verifications had their code or link sent.
    struct SignUpAttempt {
        QString id;
        QString email;
        bool emailVerificationSent = false;
        QString phoneCodeSentTo = {};
        // The verification in progress: "email_code", "email_link" or "phone_code".
        QString verifying = {};
    };

    void applyConfiguration(const QString& publishableKey, const AuthOptions& options);
    void forgetSignIn();
    void setLoaded(bool loaded);
    void setRestoreError(std::optional<AuthError> error);
    void applyClient(const QJsonValue& client, const QString& preferredSessionId = {});
    void takeCredentialHeader(const QNetworkReply& reply);
    void keepCredential(const QByteArray& credential);
    bool forgetCredential();
    void noteCredentialProblem(bool failed, const char* what);
    // The service ended the sign-in: nobody is signed in, and the gate says so. Its verdict that the client
    // is invalid also deletes the stored credential; otherwise the credential is set aside.
    void endSignIn(bool deleteCredential);
    // A sign-in or sign-up completed: a credential set aside is replaced by the current one.
    void signInCompleted();
    void endProviderFlow(StepResult result);
    void noteBusy(const AuthError& error);
    std::optional<AuthError> stillBusy() const;

    // `rawBody`, when given, receives the answer's text as well.
    static QCoro::Task<platform::Expected<QJsonObject, AuthError>> send(
        Self self, QByteArray method, QString path, Form form, QUrlQuery query = {},
        std::shared_ptr<QByteArray> rawBody = nullptr);
    static QCoro::Task<platform::Expected<Done, AuthError>> load(Self self);
    // Asks for the client's state again after a 401, once at a time, without reporting itself as loading.
    static QCoro::Task<> refresh(Self self);
    static QCoro::Task<TokenResult> fetchToken(Self self, QString sessionId, TokenOptions options,
                                               QString cacheKey,
                                               std::shared_ptr<InFlight<TokenResult>> pending);
    // Reads the step a sign-in answer asks for, keeping the sign-in for the next step or taking its client
    // when it is complete.
    StepResult takeSignInAnswer(const QJsonObject& answer);
    // Sends one sign-in request and reads the step its answer asks for.
    static QCoro::Task<StepResult> signInStep(Self self, QByteArray method, QString path, Form form);
    // Sends one sign-up request and reads what the sign-up needs next, sending the code (or for the address,
    // the link, where the sign-up verifies it so) of a verification that needs one first.
    static QCoro::Task<SignUpResult> signUpStep(Self self, QByteArray method, QString path, Form form);
    // The browser came back from the sign-in `signInId`, with the service's nonce or without it, and with the
    // error the provider put on the way back, if any.
    static QCoro::Task<StepResult> completeProviderSignIn(Self self, QString signInId, QString nonce,
                                                          std::optional<AuthError> browserError);

    QNetworkAccessManager network_;
    std::chrono::milliseconds requestTimeout_;
    BrowserOpener openBrowser_;
    std::optional<QUrl> baseURL_;
    AuthOptions options_;
    CredentialStore store_{QString()};
    std::optional<QByteArray> credential_;
    // Raised whenever the configuration or the stored sign-in is thrown away; answers to requests sent
    // before that are not applied.
    quint64 generation_ = 0;
    bool loaded_ = false;
    ClientState state_;
    std::optional<AuthError> restoreError_;
    bool sessionEnded_ = false;
    // A stored credential set aside is not sent, and answers' credentials are not stored, until a sign-in
    // completes.
    bool credentialAside_ = false;
    std::optional<QString> credentialProblem_;
    bool refreshing_ = false;
    // Until when the service asked to be left alone, and its answer meanwhile.
    std::optional<std::chrono::steady_clock::time_point> busyUntil_;
    std::optional<AuthError> busyAnswer_;
    MonotonicClock clock_;
    // The sign-in in progress as the service last described it.
    QString signInId_;
    QJsonObject signIn_;
    std::optional<SignUpAttempt> signUp_;
    std::optional<ProviderFlow> providerFlow_;
    // Nonces of social sign-ins that came back already: a callback is good for one sign-in.
    QStringList usedNonces_;
    // The callback being checked with the service now; later ones wait for it.
    std::shared_ptr<InFlight<Done>> callbackCheck_;
    SessionTokenCache tokens_;
    QHash<QString, std::shared_ptr<InFlight<TokenResult>>> tokenRequests_;
};

}  // namespace velmo::auth
