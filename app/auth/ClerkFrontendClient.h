#pragma once

// Our client of the authentication service's frontend API in its native-application mode. The host comes from
// the publishable key; requests are form-encoded; the long-lived client credential travels in the
// "Authorization" header, is replaced by the one each answer carries, and is kept in the CredentialStore.
// Session tokens live in memory only, cached until they come within the caller's buffer of their expiry;
// concurrent requests for the same token share one call to the service.
//
// Restoring asks the service once, with a time-out (for silence, and four times as long for the whole
// answer): when it cannot be reached the client reports itself loaded with nobody signed in (keeping the
// stored credential for the next try), so the start never hangs.
//
// Threads: the GUI thread only.

#include "auth/AuthClient.h"
#include "auth/CredentialStore.h"
#include "auth/FrontendApiResponses.h"
#include "auth/SessionTokenCache.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QPointer>

#include <chrono>
#include <memory>

namespace velmo::auth {

class TokenRequestInFlight;

class ClerkFrontendClient final : public AuthClient {
    Q_OBJECT

public:
    // A request that stays silent this long, or whose answer takes four times as long in all, has timed out.
    static constexpr std::chrono::milliseconds defaultRequestTimeout{15'000};

    explicit ClerkFrontendClient(MonotonicClock clock = &std::chrono::steady_clock::now,
                                 std::chrono::milliseconds requestTimeout = defaultRequestTimeout,
                                 QObject* parent = nullptr);
    ~ClerkFrontendClient() override;

    void configure(QString publishableKey, AuthOptions options) override;
    QCoro::Task<platform::Expected<Done, AuthError>> reconfigure(QString publishableKey,
                                                                 AuthOptions options) override;

    bool isLoaded() const override { return loaded_; }
    std::optional<AuthUser> user() const override { return state_.user; }
    std::optional<AuthSession> session() const override { return state_.session; }
    void reload() override;

    QCoro::Task<platform::Expected<std::optional<QString>, AuthError>> sessionToken(
        QString sessionId, TokenOptions options) override;

    QCoro::Task<platform::Expected<Done, AuthError>> signInWithPassword(QString email,
                                                                        QString password) override;
    QCoro::Task<platform::Expected<Done, AuthError>> startEmailCodeSignIn(QString email) override;
    QCoro::Task<platform::Expected<Done, AuthError>> completeEmailCodeSignIn(QString code) override;
    QCoro::Task<platform::Expected<SignInProgress, AuthError>> signUp(QString email,
                                                                      QString password) override;
    QCoro::Task<platform::Expected<Done, AuthError>> completeSignUpWithEmailCode(QString code) override;

    QCoro::Task<platform::Expected<Done, AuthError>> signOut(std::optional<QString> sessionId) override;
    void removeStoredCredentials() override;
    QCoro::Task<platform::Expected<bool, AuthError>> handleURL(QUrl url) override;

private:
    using Form = QList<QPair<QString, QString>>;
    using Self = QPointer<ClerkFrontendClient>;

    void applyConfiguration(const QString& publishableKey, const AuthOptions& options);
    void forgetSignIn();
    void setLoaded(bool loaded);
    void applyClient(const QJsonValue& client, const QString& preferredSessionId = {});
    void takeRotatedCredential(const QByteArray& credential);

    static QCoro::Task<platform::Expected<QJsonObject, AuthError>> send(Self self, QByteArray method,
                                                                        QString path, Form form);
    static QCoro::Task<platform::Expected<Done, AuthError>> load(Self self);
    static QCoro::Task<platform::Expected<Done, AuthError>> finishAttempt(Self self, QString path, Form form);
    static QCoro::Task<platform::Expected<std::optional<QString>, AuthError>> fetchToken(
        Self self, QString sessionId, TokenOptions options, QString cacheKey,
        std::shared_ptr<TokenRequestInFlight> pending);

    QNetworkAccessManager network_;
    std::chrono::milliseconds requestTimeout_;
    std::optional<QUrl> baseURL_;
    AuthOptions options_;
    CredentialStore store_{QString()};
    std::optional<QByteArray> credential_;
    // Raised whenever the configuration or the stored sign-in is thrown away; answers to requests sent
    // before that are not applied.
    quint64 generation_ = 0;
    bool loaded_ = false;
    ClientState state_;
    QString signInAttemptId_;
    QString signUpAttemptId_;
    SessionTokenCache tokens_;
    QHash<QString, std::shared_ptr<TokenRequestInFlight>> tokenRequests_;
};

}  // namespace velmo::auth
