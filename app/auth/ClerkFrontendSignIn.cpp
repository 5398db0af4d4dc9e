// The sign-in and sign-up flows of ClerkFrontendClient: the service's steps one request at a time, and the
// social sign-in that goes through the system browser and comes back through the callback URL.

#include "auth/ClerkFrontendClient.h"
#include "auth/FrontendApiRequests.h"

#include <QJsonArray>
#include <QRandomGenerator>

#include <QCoro/QCoroSignal>

// Texts here are built with QString::fromLatin1: GCC 12 miscompiles QStringLiteral (a lambda) inside
// coroutine bodies.

namespace velmo::auth {

using requests::field;
using requests::invalidAnswer;
using requests::notReady;
using requests::pathSegment;
using requests::unsupportedStep;

namespace {

// A value nobody can guess, naming one social sign-in in the callback URL.
QString newFlowState() {
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

bool asksForSecondFactor(const QJsonObject& signIn) {
    const QString status = signIn.value(QString::fromLatin1("status")).toString();
    return status == QString::fromLatin1("needs_second_factor") ||
           status == QString::fromLatin1("needs_client_trust");
}

QString signInPath(const QString& signInId, const char* action) {
    return QString::fromLatin1("/client/sign_ins/%1/%2")
        .arg(pathSegment(signInId), QString::fromLatin1(action));
}

}  // namespace

ClerkFrontendClient::StepResult ClerkFrontendClient::takeSignInAnswer(const QJsonObject& answer) {
    const auto attempt = readAttempt(answer);
    if (!attempt) {
        return platform::Unexpected(invalidAnswer());
    }
    const auto step = readSignInStep(attempt->object);
    if (!step) {
        return platform::Unexpected(unsupportedStep());
    }
    if (step->kind != SignInStep::Kind::complete) {
        signInId_ = attempt->id;
        signIn_ = attempt->object;
        return *step;
    }
    signInId_.clear();
    signIn_ = {};
    applyClient(answer.value(QString::fromLatin1("client")), attempt->createdSessionId);
    if (!state_.user && !state_.pending) {
        return platform::Unexpected(invalidAnswer());
    }
    return *step;
}

QCoro::Task<ClerkFrontendClient::StepResult> ClerkFrontendClient::signInStep(Self self, QByteArray method,
                                                                             QString path, Form form) {
    auto answer = co_await send(self, method, path, form);
    if (!answer) {
        co_return platform::Unexpected(answer.error());
    }
    if (!self) {
        co_return platform::Unexpected(invalidAnswer());
    }
    co_return self->takeSignInAnswer(*answer);
}

QCoro::Task<ClerkFrontendClient::StepResult> ClerkFrontendClient::signInWithPassword(QString identifier,
                                                                                     QString password) {
    const Form form{field("strategy", QString::fromLatin1("password")), field("identifier", identifier),
                    field("password", password)};
    auto step = co_await signInStep(Self(this), QByteArrayLiteral("POST"),
                                    QString::fromLatin1("/client/sign_ins"), form);
    co_return step;
}

QCoro::Task<ClerkFrontendClient::StepResult> ClerkFrontendClient::startSignIn(QString identifier) {
    const Form form{field("identifier", identifier)};
    auto step = co_await signInStep(Self(this), QByteArrayLiteral("POST"),
                                    QString::fromLatin1("/client/sign_ins"), form);
    co_return step;
}

QCoro::Task<ClerkFrontendClient::StepResult> ClerkFrontendClient::sendCode(SignInFactor factor) {
    if (signInId_.isEmpty()) {
        co_return platform::Unexpected(notReady("No sign-in is in progress."));
    }
    const bool second = asksForSecondFactor(signIn_);
    Form form{field("strategy", factorStrategyName(factor.strategy))};
    if (!factor.targetId.isEmpty()) {
        form.append(
            field(factor.strategy == FactorStrategy::phoneCode ? "phone_number_id" : "email_address_id",
                  factor.targetId));
    }
    const QString path = signInPath(signInId_, second ? "prepare_second_factor" : "prepare_first_factor");
    auto step = co_await signInStep(Self(this), QByteArrayLiteral("POST"), path, form);
    if (step) {
        step->codeSentTo = factor;
    }
    co_return step;
}

QCoro::Task<ClerkFrontendClient::StepResult> ClerkFrontendClient::attemptFactor(FactorStrategy strategy,
                                                                                QString secret) {
    if (signInId_.isEmpty()) {
        co_return platform::Unexpected(notReady("No sign-in is in progress."));
    }
    const bool second = asksForSecondFactor(signIn_);
    const Form form{field("strategy", factorStrategyName(strategy)),
                    field(strategy == FactorStrategy::password ? "password" : "code", secret)};
    const QString path = signInPath(signInId_, second ? "attempt_second_factor" : "attempt_first_factor");
    auto step = co_await signInStep(Self(this), QByteArrayLiteral("POST"), path, form);
    co_return step;
}

QCoro::Task<ClerkFrontendClient::StepResult> ClerkFrontendClient::setNewPassword(QString password) {
    if (signInId_.isEmpty()) {
        co_return platform::Unexpected(notReady("No sign-in is in progress."));
    }
    const QString path = signInPath(signInId_, "reset_password");
    const Form form{field("password", password)};
    auto step = co_await signInStep(Self(this), QByteArrayLiteral("POST"), path, form);
    co_return step;
}

QCoro::Task<platform::Expected<QList<SocialProvider>, AuthError>> ClerkFrontendClient::socialProviders() {
    auto environment =
        co_await send(Self(this), QByteArrayLiteral("GET"), QString::fromLatin1("/environment"), {});
    if (!environment) {
        co_return platform::Unexpected(environment.error());
    }
    co_return readSocialProviders(*environment);
}

QCoro::Task<ClerkFrontendClient::StepResult> ClerkFrontendClient::signInWithProvider(QString strategy) {
    Self self(this);
    endProviderFlow(platform::Unexpected(
        AuthError(AuthError::Kind::cancelled, QString::fromLatin1("Another sign-in was started."))));
    const QString state = newFlowState();
    QUrl redirect(options_.redirectURL);
    redirect.setQuery(QUrlQuery{{QString::fromLatin1("state"), state}});
    const Form form{field("strategy", strategy),
                    field("redirect_url", redirect.toString(QUrl::FullyEncoded))};
    auto answer =
        co_await send(self, QByteArrayLiteral("POST"), QString::fromLatin1("/client/sign_ins"), form);
    if (!answer) {
        co_return platform::Unexpected(answer.error());
    }
    const auto attempt = readAttempt(*answer);
    const QUrl providerPage(attempt ? attempt->object.value(QString::fromLatin1("first_factor_verification"))
                                          .toObject()
                                          .value(QString::fromLatin1("external_verification_redirect_url"))
                                          .toString()
                                    : QString());
    // Only the service's https page is opened: any other scheme could start a program on this computer.
    if (!self || !attempt || !providerPage.isValid() ||
        providerPage.scheme() != QString::fromLatin1("https")) {
        co_return platform::Unexpected(invalidAnswer());
    }
    const auto result = std::make_shared<InFlight<StepResult>>();
    self->providerFlow_ = ProviderFlow{state, attempt->id, result};
    if (!self->openBrowser_(providerPage)) {
        self->providerFlow_.reset();
        co_return platform::Unexpected(notReady("No web browser could be opened for the sign-in."));
    }
    co_await qCoro(result->notifier(), &InFlightNotifier::finished);
    co_return *result->result();
}

void ClerkFrontendClient::cancelProviderSignIn() {
    endProviderFlow(platform::Unexpected(
        AuthError(AuthError::Kind::cancelled, QString::fromLatin1("The sign-in in the browser was left."))));
}

void ClerkFrontendClient::endProviderFlow(StepResult result) {
    if (providerFlow_) {
        const auto waiting = providerFlow_->result;
        providerFlow_.reset();
        waiting->finish(std::move(result));
    }
}

QCoro::Task<platform::Expected<bool, AuthError>> ClerkFrontendClient::handleURL(QUrl url) {
    // Only our own callback, carrying the state of the social sign-in waiting now, completes anything. All
    // else is answered "not handled", and the URL (whose query could carry codes) is never logged.
    const QUrl callback(options_.redirectURL);
    const QUrlQuery query(url);
    if (!providerFlow_ || url.scheme() != callback.scheme() || url.host() != callback.host() ||
        query.queryItemValue(QString::fromLatin1("state")) != providerFlow_->state) {
        co_return false;
    }
    // A state completes one flow once.
    const ProviderFlow flow = *providerFlow_;
    providerFlow_.reset();
    auto step = co_await completeProviderSignIn(Self(this), flow.signInId, query);
    flow.result->finish(step);
    co_return true;
}

QCoro::Task<ClerkFrontendClient::StepResult> ClerkFrontendClient::completeProviderSignIn(Self self,
                                                                                         QString signInId,
                                                                                         QUrlQuery callback) {
    // The nonce in the callback lets the service hand this client the sign-in the browser completed.
    QUrlQuery query;
    const QString nonce = callback.queryItemValue(QString::fromLatin1("rotating_token_nonce"));
    if (!nonce.isEmpty()) {
        query.addQueryItem(QString::fromLatin1("rotating_token_nonce"), nonce);
    }
    auto answer =
        co_await send(self, QByteArrayLiteral("GET"),
                      QString::fromLatin1("/client/sign_ins/%1").arg(pathSegment(signInId)), {}, query);
    if (!answer) {
        co_return platform::Unexpected(answer.error());
    }
    const auto attempt = readAttempt(*answer);
    if (!attempt || !self) {
        co_return platform::Unexpected(invalidAnswer());
    }
    const QJsonObject verification =
        attempt->object.value(QString::fromLatin1("first_factor_verification")).toObject();
    const QString verificationStatus = verification.value(QString::fromLatin1("status")).toString();
    if (verificationStatus == QString::fromLatin1("transferable")) {
        // The provider knows the person, the service has no account for them yet: it makes one.
        const Form transfer{field("transfer", QString::fromLatin1("true"))};
        auto created = co_await finishSignUp(self, QString::fromLatin1("/client/sign_ups"), transfer);
        if (!created) {
            co_return platform::Unexpected(created.error());
        }
        co_return SignInStep{};
    }
    if (attempt->status == QString::fromLatin1("needs_first_factor")) {
        // The browser came back without a verified provider account (refused, expired or failed there).
        const QJsonObject error = verification.value(QString::fromLatin1("error")).toObject();
        const QString text = error.value(QString::fromLatin1("long_message")).toString();
        co_return platform::Unexpected(AuthError(
            AuthError::Kind::refused,
            text.isEmpty() ? QString::fromLatin1("The sign-in in the browser did not finish.") : text,
            error.value(QString::fromLatin1("code")).toString()));
    }
    co_return self->takeSignInAnswer(*answer);
}

QCoro::Task<platform::Expected<Done, AuthError>> ClerkFrontendClient::finishSignUp(Self self, QString path,
                                                                                   Form form) {
    auto answer = co_await send(self, QByteArrayLiteral("POST"), path, form);
    if (!answer) {
        co_return platform::Unexpected(answer.error());
    }
    const auto attempt = readAttempt(*answer);
    if (!attempt || !self) {
        co_return platform::Unexpected(invalidAnswer());
    }
    if (attempt->status != QString::fromLatin1("complete")) {
        co_return platform::Unexpected(unsupportedStep());
    }
    self->signUpAttemptId_.clear();
    self->applyClient(answer->value(QString::fromLatin1("client")), attempt->createdSessionId);
    if (!self->state_.user && !self->state_.pending) {
        co_return platform::Unexpected(invalidAnswer());
    }
    co_return Done{};
}

QCoro::Task<platform::Expected<SignInProgress, AuthError>> ClerkFrontendClient::signUp(QString email,
                                                                                       QString password) {
    Self self(this);
    const Form form{field("email_address", email), field("password", password)};
    auto created =
        co_await send(self, QByteArrayLiteral("POST"), QString::fromLatin1("/client/sign_ups"), form);
    if (!created) {
        co_return platform::Unexpected(created.error());
    }
    const auto attempt = readAttempt(*created);
    if (!attempt || !self) {
        co_return platform::Unexpected(invalidAnswer());
    }
    if (attempt->status == QString::fromLatin1("complete")) {
        self->applyClient(created->value(QString::fromLatin1("client")), attempt->createdSessionId);
        co_return SignInProgress::complete;
    }
    const QJsonArray unverified = attempt->object.value(QString::fromLatin1("unverified_fields")).toArray();
    if (!unverified.contains(QString::fromLatin1("email_address"))) {
        co_return platform::Unexpected(unsupportedStep());
    }
    const QString attemptId = attempt->id;
    const Form prepareForm{field("strategy", QString::fromLatin1("email_code"))};
    auto prepared = co_await send(
        self, QByteArrayLiteral("POST"),
        QString::fromLatin1("/client/sign_ups/%1/prepare_verification").arg(pathSegment(attemptId)),
        prepareForm);
    if (!prepared) {
        co_return platform::Unexpected(prepared.error());
    }
    if (!self) {
        co_return platform::Unexpected(invalidAnswer());
    }
    self->signUpAttemptId_ = attemptId;
    co_return SignInProgress::needsEmailCode;
}

QCoro::Task<platform::Expected<Done, AuthError>> ClerkFrontendClient::completeSignUpWithEmailCode(
    QString code) {
    if (signUpAttemptId_.isEmpty()) {
        co_return platform::Unexpected(notReady("No e-mail code was sent yet."));
    }
    const QString path =
        QString::fromLatin1("/client/sign_ups/%1/attempt_verification").arg(pathSegment(signUpAttemptId_));
    const Form form{field("strategy", QString::fromLatin1("email_code")), field("code", code)};
    auto done = co_await finishSignUp(Self(this), path, form);
    co_return done;
}

}  // namespace velmo::auth
