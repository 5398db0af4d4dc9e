#pragma once

// An authentication client with scripted state and answers, for tests of what sits on top of it (the token
// provider, the sign-in gate, the account views). Tests set the loaded flag, user and session with
// `setState`, script each operation's answer, and read back how often and with what it was asked.
//
// Header-only; it adds no signals of its own, so it needs no Q_OBJECT.

#include "auth/AuthClient.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <optional>

namespace velmo::auth::fake {

class ScriptedAuthClient final : public velmo::auth::AuthClient {
public:
    using AuthError = velmo::auth::AuthError;
    using Done = velmo::auth::Done;
    template <typename T>
    using Result = platform::Expected<T, AuthError>;

    void setState(bool loaded, std::optional<velmo::auth::AuthUser> user,
                  std::optional<velmo::auth::AuthSession> session) {
        loaded_ = loaded;
        user_ = std::move(user);
        session_ = std::move(session);
        emit stateChanged();
    }
    void signInAs(const QString& userId, const QString& email, const QString& sessionId) {
        setState(true, velmo::auth::AuthUser{userId, email}, velmo::auth::AuthSession{sessionId});
    }

    void configure(QString publishableKey, velmo::auth::AuthOptions options) override {
        ++configureCalls;
        configuredKey = publishableKey;
        configuredOptions = options;
    }
    QCoro::Task<Result<Done>> reconfigure(QString publishableKey, velmo::auth::AuthOptions options) override {
        ++reconfigureCalls;
        configuredKey = publishableKey;
        configuredOptions = options;
        const Result<Done> answer = reconfigureAnswer;
        co_await QCoro::sleepFor(accountCallDelay);
        co_return answer;
    }

    bool isLoaded() const override { return loaded_; }
    std::optional<velmo::auth::AuthUser> user() const override { return user_; }
    std::optional<velmo::auth::AuthSession> session() const override { return session_; }
    void reload() override { ++reloadCalls; }

    QCoro::Task<Result<std::optional<QString>>> sessionToken(QString sessionId,
                                                             velmo::auth::TokenOptions options) override {
        ++tokenCalls;
        tokenSessionIds.append(sessionId);
        lastTokenOptions = options;
        const Result<std::optional<QString>> answer = tokenAnswer;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return answer;
    }

    QCoro::Task<Result<Done>> signInWithPassword(QString, QString) override { co_return flowAnswer; }
    QCoro::Task<Result<Done>> startEmailCodeSignIn(QString) override { co_return flowAnswer; }
    QCoro::Task<Result<Done>> completeEmailCodeSignIn(QString) override { co_return flowAnswer; }
    QCoro::Task<Result<velmo::auth::SignInProgress>> signUp(QString, QString) override {
        co_return velmo::auth::SignInProgress::needsEmailCode;
    }
    QCoro::Task<Result<Done>> completeSignUpWithEmailCode(QString) override { co_return flowAnswer; }

    QCoro::Task<Result<Done>> signOut(std::optional<QString> sessionId) override {
        ++signOutCalls;
        lastSignOutSessionId = sessionId;
        const Result<Done> answer = signOutAnswer;
        co_await QCoro::sleepFor(accountCallDelay);
        co_return answer;
    }
    void removeStoredCredentials() override { ++removeCredentialCalls; }
    QCoro::Task<Result<bool>> handleURL(QUrl url) override {
        handledURLs.append(url);
        co_return false;
    }

    // Scripted answers.
    Result<std::optional<QString>> tokenAnswer = std::optional<QString>(QStringLiteral("token"));
    Result<Done> reconfigureAnswer = Done{};
    Result<Done> signOutAnswer = Done{};
    Result<Done> flowAnswer = Done{};
    // How long a sign-out or a reset takes to answer.
    std::chrono::milliseconds accountCallDelay{1};

    // What was asked.
    int configureCalls = 0;
    int reconfigureCalls = 0;
    int reloadCalls = 0;
    int tokenCalls = 0;
    int signOutCalls = 0;
    int removeCredentialCalls = 0;
    QString configuredKey;
    velmo::auth::AuthOptions configuredOptions;
    QStringList tokenSessionIds;
    velmo::auth::TokenOptions lastTokenOptions;
    std::optional<QString> lastSignOutSessionId;
    QList<QUrl> handledURLs;

private:
    bool loaded_ = false;
    std::optional<velmo::auth::AuthUser> user_;
    std::optional<velmo::auth::AuthSession> session_;
};

}  // namespace velmo::auth::fake
