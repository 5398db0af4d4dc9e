#pragma once

// An authentication client with scripted state and answers, for tests of what sits on top of it (the token
// provider, the sign-in gate, the account views). Tests set the loaded flag, user and session with
// `setState` (a failed restore, a pending session and an ended one with their own setters), script each
// operation's answer, and read back how often and with what it was asked: `calls` names every sign-in and
// sign-up call in order, so a test can show that no sign-up went out.
//
// Header-only; it adds no signals of its own, so it needs no Q_OBJECT.

#include "auth/AuthClient.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <deque>
#include <optional>

namespace velmo::auth::fake {

class ScriptedAuthClient final : public velmo::auth::AuthClient {
public:
    using AuthError = velmo::auth::AuthError;
    using Done = velmo::auth::Done;
    template <typename T>
    using Result = platform::Expected<T, AuthError>;

    // A finished restore or sign-in also ends a failed restore and a pending session.
    void setState(bool loaded, std::optional<velmo::auth::AuthUser> user,
                  std::optional<velmo::auth::AuthSession> session) {
        if (loaded) {
            restoreError_.reset();
            pendingSession_.reset();
        }
        if (user) {
            sessionEnded_ = false;
        }
        apply(loaded, std::move(user), std::move(session));
    }
    void signInAs(const QString& userId, const QString& email, const QString& sessionId) {
        setState(true, velmo::auth::AuthUser{userId, email}, velmo::auth::AuthSession{sessionId});
    }
    // A restore that got no verdict: loaded, nobody signed in, the stored sign-in kept.
    void failRestore(AuthError error) {
        pendingSession_.reset();
        restoreError_ = std::move(error);
        apply(true, std::nullopt, std::nullopt);
    }
    void setPendingSession(std::optional<velmo::auth::PendingSession> pending) {
        restoreError_.reset();
        pendingSession_ = std::move(pending);
        apply(true, std::nullopt, std::nullopt);
    }
    // The service ended the sign-in: loaded, nobody signed in, and the client says so.
    void endSession() {
        restoreError_.reset();
        pendingSession_.reset();
        sessionEnded_ = true;
        apply(true, std::nullopt, std::nullopt);
    }
    void setCredentialProblem(std::optional<QString> problem) {
        credentialProblem_ = std::move(problem);
        emit stateChanged();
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
    std::optional<AuthError> restoreError() const override { return restoreError_; }
    std::optional<velmo::auth::PendingSession> pendingSession() const override { return pendingSession_; }
    // Scripted as a reload that is still running: the test answers it with `setState` or `failRestore`.
    void reload() override {
        ++reloadCalls;
        apply(false, user_, session_);
    }
    bool sessionEnded() const override { return sessionEnded_; }
    // As the real client: the restore error goes and nobody is signed in.
    void setStoredSignInAside() override {
        ++setAsideCalls;
        restoreError_.reset();
        apply(true, std::nullopt, std::nullopt);
    }
    std::optional<QString> credentialProblem() const override { return credentialProblem_; }

    QCoro::Task<Result<std::optional<QString>>> sessionToken(QString sessionId,
                                                             velmo::auth::TokenOptions options) override {
        ++tokenCalls;
        tokenSessionIds.append(sessionId);
        lastTokenOptions = options;
        const Result<std::optional<QString>> answer = tokenAnswer;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return answer;
    }

    QCoro::Task<Result<velmo::auth::SignInStep>> signInWithPassword(QString identifier,
                                                                    QString password) override {
        calls << QStringLiteral("signInWithPassword ") + identifier;
        passwords << password;
        const Result<velmo::auth::SignInStep> answer = nextStep();
        if (stepDelay.count() > 0) {
            co_await QCoro::sleepFor(stepDelay);
        }
        co_return answer;
    }
    QCoro::Task<Result<velmo::auth::SignInStep>> startSignIn(QString identifier) override {
        calls << QStringLiteral("startSignIn ") + identifier;
        co_return nextStep();
    }
    QCoro::Task<Result<velmo::auth::SignInStep>> sendCode(velmo::auth::SignInFactor factor) override {
        calls << QStringLiteral("sendCode ") + velmo::auth::factorStrategyName(factor.strategy);
        co_return nextStep();
    }
    QCoro::Task<Result<velmo::auth::SignInStep>> attemptFactor(velmo::auth::FactorStrategy strategy,
                                                               QString secret) override {
        calls << QStringLiteral("attemptFactor ") + velmo::auth::factorStrategyName(strategy) +
                     QLatin1Char(' ') + secret;
        const Result<velmo::auth::SignInStep> answer = nextStep();
        if (stepDelay.count() > 0) {
            co_await QCoro::sleepFor(stepDelay);
        }
        co_return answer;
    }
    QCoro::Task<Result<velmo::auth::SignInStep>> setNewPassword(QString) override {
        calls << QStringLiteral("setNewPassword");
        co_return nextStep();
    }
    QCoro::Task<Result<velmo::auth::AuthEnvironment>> environment() override {
        calls << QStringLiteral("environment");
        const Result<velmo::auth::AuthEnvironment> answer = environmentAnswer;
        co_return answer;
    }
    QCoro::Task<Result<velmo::auth::SignInStep>> signInWithProvider(QString strategy) override {
        calls << QStringLiteral("signInWithProvider ") + strategy;
        const Result<velmo::auth::SignInStep> answer = nextStep();
        co_await QCoro::sleepFor(providerAnswerDelay);
        co_return answer;
    }
    void cancelProviderSignIn() override { calls << QStringLiteral("cancelProviderSignIn"); }
    QCoro::Task<Result<velmo::auth::SignUpStep>> signUp(QString email, QString) override {
        calls << QStringLiteral("signUp ") + email;
        co_return nextSignUpStep();
    }
    QCoro::Task<Result<velmo::auth::SignUpStep>> updateSignUp(velmo::auth::SignUpDetails details) override {
        QStringList given;
        for (const auto& [field, value] : details) {
            given << velmo::auth::signUpFieldName(field) + QLatin1Char('=') + value;
        }
        calls << QStringLiteral("updateSignUp ") + given.join(QLatin1Char(' '));
        co_return nextSignUpStep();
    }
    QCoro::Task<Result<velmo::auth::SignUpStep>> attemptSignUpCode(QString code) override {
        calls << QStringLiteral("attemptSignUpCode ") + code;
        co_return nextSignUpStep();
    }
    QCoro::Task<Result<velmo::auth::SignUpStep>> reloadSignUp() override {
        calls << QStringLiteral("reloadSignUp");
        co_return nextSignUpStep();
    }

    QCoro::Task<Result<Done>> signOut(std::optional<QString> sessionId) override {
        ++signOutCalls;
        lastSignOutSessionId = sessionId;
        const Result<Done> answer = signOutAnswer;
        co_await QCoro::sleepFor(accountCallDelay);
        co_return answer;
    }
    bool removeStoredCredentials() override {
        ++removeCredentialCalls;
        return removeCredentialsAnswer;
    }
    QCoro::Task<Result<bool>> handleURL(QUrl url) override {
        handledURLs.append(url);
        const Result<bool> answer = urlAnswer;
        co_return answer;
    }

    // Scripted answers.
    Result<std::optional<QString>> tokenAnswer = std::optional<QString>(QStringLiteral("token"));
    Result<Done> reconfigureAnswer = Done{};
    Result<Done> signOutAnswer = Done{};
    Result<bool> urlAnswer = false;
    // The answers of the sign-in steps, first in first out; once they run out, `stepAnswer`.
    std::deque<Result<velmo::auth::SignInStep>> stepAnswers;
    Result<velmo::auth::SignInStep> stepAnswer = velmo::auth::SignInStep{};
    // The answers of the sign-up steps, first in first out; once they run out, `signUpAnswer`.
    std::deque<Result<velmo::auth::SignUpStep>> signUpAnswers;
    Result<velmo::auth::SignUpStep> signUpAnswer =
        velmo::auth::SignUpStep{velmo::auth::SignUpStep::Kind::emailCode, {}, {}};
    Result<velmo::auth::AuthEnvironment> environmentAnswer = velmo::auth::AuthEnvironment{};
    bool removeCredentialsAnswer = true;
    // How long a sign-out or a reset takes to answer.
    std::chrono::milliseconds accountCallDelay{1};
    // How long the browser takes to come back from a social sign-in.
    std::chrono::milliseconds providerAnswerDelay{1};
    // How long a password or a factor takes to be answered.
    std::chrono::milliseconds stepDelay{0};

    // What was asked.
    int configureCalls = 0;
    int reconfigureCalls = 0;
    int reloadCalls = 0;
    int tokenCalls = 0;
    int signOutCalls = 0;
    int removeCredentialCalls = 0;
    int setAsideCalls = 0;
    QString configuredKey;
    velmo::auth::AuthOptions configuredOptions;
    QStringList tokenSessionIds;
    velmo::auth::TokenOptions lastTokenOptions;
    std::optional<QString> lastSignOutSessionId;
    QList<QUrl> handledURLs;
    QStringList calls;
    // The passwords the sign-ins with a password were given, in order.
    QStringList passwords;

private:
    void apply(bool loaded, std::optional<velmo::auth::AuthUser> user,
               std::optional<velmo::auth::AuthSession> session) {
        loaded_ = loaded;
        user_ = std::move(user);
        session_ = std::move(session);
        emit stateChanged();
    }
    // The first of `queued`, or `otherwise` once they have run out.
    template <typename T>
    static Result<T> next(std::deque<Result<T>>& queued, const Result<T>& otherwise) {
        if (queued.empty()) {
            return otherwise;
        }
        Result<T> answer = queued.front();
        queued.pop_front();
        return answer;
    }
    Result<velmo::auth::SignUpStep> nextSignUpStep() { return next(signUpAnswers, signUpAnswer); }
    Result<velmo::auth::SignInStep> nextStep() { return next(stepAnswers, stepAnswer); }

    bool loaded_ = false;
    std::optional<velmo::auth::AuthUser> user_;
    std::optional<velmo::auth::AuthSession> session_;
    std::optional<AuthError> restoreError_;
    std::optional<velmo::auth::PendingSession> pendingSession_;
    bool sessionEnded_ = false;
    std::optional<QString> credentialProblem_;
};

}  // namespace velmo::auth::fake
