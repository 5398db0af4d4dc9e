// The sign-in and sign-up flows of ClerkFrontendClient: the service's steps one request at a time, and the
// social sign-in that goes through the system browser and comes back through the callback URL.

#include "auth/ClerkFrontendClient.h"
#include "auth/FrontendApiRequests.h"
#include "auth/JsonKeyOrder.h"

#include <QJsonArray>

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

// One wording for the refusals of a callback: handleURL returns it when no sign-in waits, the
// nonce was used before, or the nonce did not match, and completeProviderSignIn borrows its text
// for the last case.
AuthError linkNotFromThisWindow() {
    return AuthError(AuthError::Kind::refused,
                     QString::fromLatin1("This sign-in link is not from this window."));
}

// The error an OAuth provider put on the way back ("error", "error_description"), in words; none when the
// callback carries none.
std::optional<AuthError> callbackError(const QUrlQuery& query) {
    // FullyDecoded turns percent escapes back into characters, so the code can be compared with
    // plain text and the description shown to a person: "Access%20blocked" is read as "Access
    // blocked".
    const QString code = query.queryItemValue(QString::fromLatin1("error"), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        return std::nullopt;
    }
    const QString description =
        query.queryItemValue(QString::fromLatin1("error_description"), QUrl::FullyDecoded);
    // A cancellation gets its own wording and ignores any description the provider sent. The
    // provider's code is still passed on in the error, here as in the general refusal below.
    if (code == QString::fromLatin1("access_denied")) {
        return AuthError(AuthError::Kind::refused,
                         QString::fromLatin1("The sign-in was cancelled in the browser."), code);
    }
    return AuthError(AuthError::Kind::refused,
                     description.isEmpty()
                         ? QString::fromLatin1("The provider refused the sign-in.")
                         : QString::fromLatin1("The provider refused the sign-in: %1").arg(description),
                     code);
}

// How the sign-up verifies its address: its own verification's strategy, else the first it supports, else
// a code; empty when it offers neither a code nor a link.
QString emailVerificationStrategy(const QJsonObject& signUp) {
    // A missing level reads as an empty object, so a sign-up without this verification leaves the
    // strategy empty and falls through to the defaults below.
    const QJsonObject verification = signUp.value(QString::fromLatin1("verifications"))
                                         .toObject()
                                         .value(QString::fromLatin1("email_address"))
                                         .toObject();
    QString strategy = verification.value(QString::fromLatin1("strategy")).toString();
    // Example: no strategy yet and supported_strategies ["email_link", "email_code"] gives
    // "email_link", since the first entry wins. A missing or empty list leaves the strategy empty,
    // and the next check settles on a code.
    if (strategy.isEmpty()) {
        strategy =
            verification.value(QString::fromLatin1("supported_strategies")).toArray().first().toString();
    }
    if (strategy.isEmpty()) {
        return QString::fromLatin1("email_code");
    }
    // A strategy that is neither of these two becomes an empty string, which signUpStep answers
    // with the unsupported-step error instead of preparing a verification it could not finish.
    return strategy == QString::fromLatin1("email_code") || strategy == QString::fromLatin1("email_link")
               ? strategy
               : QString();
}

// Decides between the first-factor and second-factor paths in sendCode and attemptFactor. Trusting
// this computer uses the second-factor paths too, so both statuses count.
bool asksForSecondFactor(const QJsonObject& signIn) {
    const QString status = signIn.value(QString::fromLatin1("status")).toString();
    return status == QString::fromLatin1("needs_second_factor") ||
           status == QString::fromLatin1("needs_client_trust");
}

// Example: action "reset_password" gives "/client/sign_ins/<id>/reset_password". Passing both
// values to one arg() call replaces the markers in a single pass, so a "%2" within the id segment
// is not mistaken for the second marker.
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
    // A sign-in whose next step cannot be read is reported as unsupported before anything is
    // stored, so signInId_ and signIn_ still describe the step before it.
    const auto step = readSignInStep(attempt->object);
    if (!step) {
        return platform::Unexpected(unsupportedStep());
    }
    // The sign-in goes on: its id builds the paths of the following requests, and its object tells
    // asksForSecondFactor which kind of factor is due. Both are replaced together so that they
    // describe the same answer.
    if (step->kind != SignInStep::Kind::complete) {
        signInId_ = attempt->id;
        signIn_ = attempt->object;
        return *step;
    }
    // The finished sign-in is dropped before its client is applied; from here sendCode,
    // attemptFactor and setNewPassword answer that no sign-in is in progress.
    signInId_.clear();
    signIn_ = {};
    applyClient(answer.value(QString::fromLatin1("client")), attempt->createdSessionId);
    // A "complete" answer counts as a sign-in when applying its client left a user or a pending
    // session. Checking this before signInCompleted keeps a stored credential that was set aside
    // from being replaced on the strength of an answer that signed nobody in.
    if (!state_.user && !state_.pending) {
        return platform::Unexpected(invalidAnswer());
    }
    signInCompleted();
    return *step;
}

QCoro::Task<ClerkFrontendClient::StepResult> ClerkFrontendClient::signInStep(Self self, QByteArray method,
                                                                             QString path, Form form) {
    // The client may be destroyed while the request is under way. The function is therefore
    // static, takes its arguments by value and holds the client through a QPointer, which must be
    // tested after the wait before any member is touched.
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
    // Creating the sign-in and trying the password happen in one request. The answer need not be
    // complete: a second factor may still be asked for, and the sign-in is then kept for sendCode
    // and attemptFactor.
    const Form form{field("strategy", QString::fromLatin1("password")), field("identifier", identifier),
                    field("password", password)};
    auto step = co_await signInStep(Self(this), QByteArrayLiteral("POST"),
                                    QString::fromLatin1("/client/sign_ins"), form);
    co_return step;
}

QCoro::Task<ClerkFrontendClient::StepResult> ClerkFrontendClient::startSignIn(QString identifier) {
    // No strategy is sent, so this creates the sign-in without trying a factor. The id that
    // takeSignInAnswer keeps from the answer is what sendCode and attemptFactor need next.
    const Form form{field("identifier", identifier)};
    auto step = co_await signInStep(Self(this), QByteArrayLiteral("POST"),
                                    QString::fromLatin1("/client/sign_ins"), form);
    co_return step;
}

QCoro::Task<ClerkFrontendClient::StepResult> ClerkFrontendClient::sendCode(SignInFactor factor) {
    if (signInId_.isEmpty()) {
        co_return platform::Unexpected(notReady("No sign-in is in progress."));
    }
    // Read before the request, because the answer replaces signIn_: the path has to match the step
    // the sign-in is in now.
    const bool second = asksForSecondFactor(signIn_);
    Form form{field("strategy", factorStrategyName(factor.strategy))};
    // The target names which phone number or address gets the code. Any strategy other than
    // phoneCode sends its target as an e-mail address id; without a target the field is left out.
    if (!factor.targetId.isEmpty()) {
        form.append(
            field(factor.strategy == FactorStrategy::phoneCode ? "phone_number_id" : "email_address_id",
                  factor.targetId));
    }
    const QString path = signInPath(signInId_, second ? "prepare_second_factor" : "prepare_first_factor");
    auto step = co_await signInStep(Self(this), QByteArrayLiteral("POST"), path, form);
    // The step read from the answer does not say where this code went, so the factor is added here
    // for the caller. On failure there is no step to add it to.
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
    // The secret's field name follows the strategy: "password" for a password, "code" for anything
    // else, whether it is a first or second factor.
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
    // Continues the sign-in already in progress, so the id must still be held. The answer goes
    // through takeSignInAnswer like any other step and may complete the sign-in or ask for more.
    const QString path = signInPath(signInId_, "reset_password");
    const Form form{field("password", password)};
    auto step = co_await signInStep(Self(this), QByteArrayLiteral("POST"), path, form);
    co_return step;
}

QCoro::Task<platform::Expected<AuthEnvironment, AuthError>> ClerkFrontendClient::environment() {
    // QJsonObject keeps its keys sorted, which loses the order the service wrote them in. The raw
    // text is fetched alongside so that jsonKeyOrder can recover the order of the entries under
    // user_settings.social.
    const auto text = std::make_shared<QByteArray>();
    auto environment = co_await send(Self(this), QByteArrayLiteral("GET"),
                                     QString::fromLatin1("/environment"), {}, {}, text);
    if (!environment) {
        co_return platform::Unexpected(environment.error());
    }
    const QStringList order =
        jsonKeyOrder(*text, {QString::fromLatin1("user_settings"), QString::fromLatin1("social")});
    co_return readEnvironment(*environment, order);
}

QCoro::Task<ClerkFrontendClient::StepResult> ClerkFrontendClient::signInWithProvider(QString strategy) {
    Self self(this);
    // Whoever still waits for an earlier browser sign-in is answered first, as only one can wait
    // at a time. This happens before the new request, so the earlier one ends even if the new one
    // then fails.
    endProviderFlow(platform::Unexpected(
        AuthError(AuthError::Kind::cancelled, QString::fromLatin1("Another sign-in was started."))));
    // Exactly the redirect URL the service's instance allows for this application: anything added to it
    // would not be on its list.
    const Form form{field("strategy", strategy), field("redirect_url", options_.redirectURL)};
    auto answer =
        co_await send(self, QByteArrayLiteral("POST"), QString::fromLatin1("/client/sign_ins"), form);
    if (!answer) {
        co_return platform::Unexpected(answer.error());
    }
    // Without a readable attempt, or without the redirect URL in it, the page stays an empty URL,
    // which is not valid and is refused by the check below.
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
    // The flow is registered before the browser opens, so that a callback finds it waiting. The
    // sign-in's id is kept here and not in signInId_, which changes only once the browser's result
    // is read.
    self->providerFlow_ = ProviderFlow{attempt->id, result};
    if (!self->openBrowser_(providerPage)) {
        self->providerFlow_.reset();
        co_return platform::Unexpected(notReady("No web browser could be opened for the sign-in."));
    }
    // Suspends until handleURL delivers the result or endProviderFlow ends the flow. There is no
    // time limit here: a person who closes the browser page leaves this waiting until
    // cancelProviderSignIn or another sign-in ends it.
    co_await qCoro(result->notifier(), &InFlightNotifier::finished);
    // Read from the shared result and not through the client, since this coroutine's own pointer
    // keeps the result alive while it waits.
    co_return *result->result();
}

void ClerkFrontendClient::cancelProviderSignIn() {
    endProviderFlow(platform::Unexpected(
        AuthError(AuthError::Kind::cancelled, QString::fromLatin1("The sign-in in the browser was left."))));
}

void ClerkFrontendClient::endProviderFlow(StepResult result) {
    if (providerFlow_) {
        // The result is taken out and the flow cleared before finishing it, so code that runs on
        // the finish already sees no flow waiting and can start a new one. Without a flow the call
        // does nothing.
        const auto waiting = providerFlow_->result;
        providerFlow_.reset();
        waiting->finish(std::move(result));
    }
}

QCoro::Task<platform::Expected<bool, AuthError>> ClerkFrontendClient::handleURL(QUrl url) {
    // Only our own callback URL is ours to look at; the URL (whose query could carry codes) is never logged.
    const QUrl callback(options_.redirectURL);
    // False means the URL is not ours and leaves it to the caller. The query is not compared,
    // since the nonce or the provider's error arrives there.
    if (url.scheme() != callback.scheme() || url.host() != callback.host() || url.path() != callback.path()) {
        co_return false;
    }
    const QUrlQuery query(url);
    const QString nonce =
        query.queryItemValue(QString::fromLatin1("rotating_token_nonce"), QUrl::FullyDecoded);
    const std::optional<AuthError> browserError = callbackError(query);
    Self self(this);
    // Callbacks are checked one after the other: each check rotates the client credential, which a second
    // request sent meanwhile would present stale.
    while (self && self->callbackCheck_) {
        const auto earlier = self->callbackCheck_;
        co_await qCoro(earlier->notifier(), &InFlightNotifier::finished);
    }
    // A callback belongs to the social sign-in that waits in this process, once: one that comes when none
    // waits, or whose nonce came back already, was not started here.
    if (!self || !self->providerFlow_ || (!nonce.isEmpty() && self->usedNonces_.contains(nonce))) {
        co_return platform::Unexpected(linkNotFromThisWindow());
    }
    // Noted before the request is sent, so a second delivery of the same URL, which waits for this
    // check, is refused when its turn comes. Callbacks without a nonce cannot be told apart this
    // way and depend on a waiting flow alone.
    if (!nonce.isEmpty()) {
        self->usedNonces_.append(nonce);
    }
    // A copy, because the flow may be cancelled or replaced while the service is asked; the id and
    // the result must remain those of the sign-in this callback was matched with.
    const ProviderFlow flow = *self->providerFlow_;
    const auto check = std::make_shared<InFlight<Done>>();
    self->callbackCheck_ = check;
    auto step = co_await completeProviderSignIn(self, flow.signInId, nonce, browserError);
    // Cleared before the check is finished, so that waiting callbacks find it empty when they
    // resume and do not wait on a check that is already over.
    if (self && self->callbackCheck_ == check) {
        self->callbackCheck_.reset();
    }
    check->finish(Done{});
    if (!step && step.error().code() == QString::fromLatin1("nonce_not_matched")) {
        // The service did not take the nonce for our sign-in: the link belongs to another one, and ours
        // still waits for its own.
        co_return platform::Unexpected(linkNotFromThisWindow());
    }
    // Comparing the shared result tells whether the waiting flow is still this one. A sign-in
    // started during the check has a different result and must stay registered.
    if (self && self->providerFlow_ && self->providerFlow_->result == flow.result) {
        self->providerFlow_.reset();
    }
    // Success and failure alike go to the coroutine waiting in signInWithProvider. The true
    // returned below says that the callback was handled, not that the sign-in succeeded.
    flow.result->finish(step);
    co_return true;
}

// The outcomes are tested in a fixed order: the service's recorded error, the error in the
// callback URL, a transfer to a sign-up, an unfinished first factor, and last the ordinary reading
// of a sign-in answer. The service's own words thus win over those in the URL.
QCoro::Task<ClerkFrontendClient::StepResult> ClerkFrontendClient::completeProviderSignIn(
    Self self, QString signInId, QString nonce, std::optional<AuthError> browserError) {
    // With the nonce the service hands this client the sign-in the browser completed; without one it has
    // only changed the sign-in (a new account to make, or the provider's refusal), and it is read again.
    QUrlQuery query;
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
    const QJsonObject error = verification.value(QString::fromLatin1("error")).toObject();
    if (!error.isEmpty()) {
        // The provider refused, or the person cancelled there: the service's words say which.
        const QString text = error.value(QString::fromLatin1("long_message")).toString();
        co_return platform::Unexpected(AuthError(
            AuthError::Kind::refused,
            text.isEmpty() ? QString::fromLatin1("The sign-in in the browser did not finish.") : text,
            error.value(QString::fromLatin1("code")).toString()));
    }
    if (browserError) {
        co_return platform::Unexpected(*browserError);
    }
    if (verificationStatus == QString::fromLatin1("transferable")) {
        // The provider knows the person, the service has no account for them yet: it makes one, which goes
        // on as any sign-up does (details the instance requires, verifications).
        const Form transfer{field("transfer", QString::fromLatin1("true"))};
        // signUpStep keeps the new sign-up in signUp_, so the person can go on with updateSignUp
        // or attemptSignUpCode. If it completes at once, signUpStep has already applied the
        // client.
        auto created = co_await signUpStep(self, QByteArrayLiteral("POST"),
                                           QString::fromLatin1("/client/sign_ups"), transfer);
        if (!created) {
            co_return platform::Unexpected(created.error());
        }
        SignInStep step;
        // An unfinished sign-up travels inside the sign-in step, for example with the missing
        // fields in step.signUp. For a complete one the step keeps its default kind.
        if (created->kind != SignUpStep::Kind::complete) {
            step.kind = SignInStep::Kind::signUp;
            step.signUp = *created;
        }
        co_return step;
    }
    if (attempt->status == QString::fromLatin1("needs_first_factor")) {
        // A nonce was presented and the verification is still "unverified", so the nonce did not
        // belong to this sign-in. The code set here is what handleURL looks for to keep the flow
        // waiting instead of ending it.
        if (!nonce.isEmpty() && verificationStatus == QString::fromLatin1("unverified")) {
            co_return platform::Unexpected(AuthError(AuthError::Kind::refused,
                                                     linkNotFromThisWindow().localizedDescription(),
                                                     QString::fromLatin1("nonce_not_matched")));
        }
        // The browser came back without a verified provider account and without saying why.
        co_return platform::Unexpected(
            AuthError(AuthError::Kind::refused,
                      QString::fromLatin1("The sign-in in the browser did not finish. Try again.")));
    }
    // The first factor is done. This may complete the sign-in or, with a second factor due, store
    // it in signInId_ so that sendCode and attemptFactor can carry on from the browser's result.
    co_return self->takeSignInAnswer(*answer);
}

QCoro::Task<ClerkFrontendClient::SignUpResult> ClerkFrontendClient::signUpStep(Self self, QByteArray method,
                                                                               QString path, Form form) {
    auto answer = co_await send(self, method, path, form);
    if (!answer) {
        co_return platform::Unexpected(answer.error());
    }
    const auto attempt = readAttempt(*answer);
    if (!attempt || !self) {
        co_return platform::Unexpected(invalidAnswer());
    }
    if (attempt->status == QString::fromLatin1("complete")) {
        // Mirrors the completion of a sign-in: the attempt is forgotten, the client applied for
        // the created session, and the completion confirmed only if a user or a pending session
        // came of it.
        self->signUp_.reset();
        self->applyClient(answer->value(QString::fromLatin1("client")), attempt->createdSessionId);
        if (!self->state_.user && !self->state_.pending) {
            co_return platform::Unexpected(invalidAnswer());
        }
        self->signInCompleted();
        co_return SignUpStep{};
    }
    if (attempt->status != QString::fromLatin1("missing_requirements")) {
        co_return platform::Unexpected(unsupportedStep());
    }
    // A new id starts a record with nothing sent. The same id keeps its record, so a reload or a
    // mistyped code does not cause another message to be sent.
    if (!self->signUp_ || self->signUp_->id != attempt->id) {
        self->signUp_ = SignUpAttempt{attempt->id,
                                      attempt->object.value(QString::fromLatin1("email_address")).toString()};
    }
    const auto missing = readMissingSignUpFields(attempt->object);
    if (!missing) {
        co_return platform::Unexpected(unsupportedStep());
    }
    // Missing details come before verification: no code or link is requested until the list is
    // empty.
    if (!missing->isEmpty()) {
        co_return SignUpStep{SignUpStep::Kind::missingFields, *missing, {}};
    }
    // Every detail is there: the address, then the phone number, are verified, each as the sign-up says.
    const QJsonArray unverified = attempt->object.value(QString::fromLatin1("unverified_fields")).toArray();
    // Example: with both fields unverified the address goes first; once an answer lists just
    // "phone_number", the same code turns to the phone. Nothing missing and neither of the two
    // unverified is a state this client cannot continue from.
    const bool email = unverified.contains(QString::fromLatin1("email_address"));
    if (!email && !unverified.contains(QString::fromLatin1("phone_number"))) {
        co_return platform::Unexpected(unsupportedStep());
    }
    const QString strategy =
        email ? emailVerificationStrategy(attempt->object) : QString::fromLatin1("phone_code");
    if (strategy.isEmpty()) {
        co_return platform::Unexpected(unsupportedStep());
    }
    const bool link = strategy == QString::fromLatin1("email_link");
    const QString sentTo =
        attempt->object.value(QString::fromLatin1(email ? "email_address" : "phone_number")).toString();
    // For the phone the number itself is remembered, so a number changed through updateSignUp no
    // longer matches and gets a code of its own.
    const bool alreadySent =
        email ? self->signUp_->emailVerificationSent : self->signUp_->phoneCodeSentTo == sentTo;
    if (!alreadySent) {
        Form prepare{field("strategy", strategy)};
        if (link) {
            // Where the browser goes once the link is opened: the application's own callback, exactly.
            prepare.append(field("redirect_url", self->options_.redirectURL));
        }
        auto prepared = co_await send(
            self, QByteArrayLiteral("POST"),
            QString::fromLatin1("/client/sign_ups/%1/prepare_verification").arg(pathSegment(attempt->id)),
            prepare);
        if (!prepared) {
            co_return platform::Unexpected(prepared.error());
        }
        // While the request was under way the client may have gone, or signUp() may have cleared
        // the record, so both are tested again before the record is written.
        if (!self || !self->signUp_) {
            co_return platform::Unexpected(invalidAnswer());
        }
        // Noted after the service accepted the request. Had it failed, the record would be
        // unchanged and the next sign-up step would try to send again.
        if (email) {
            self->signUp_->emailVerificationSent = true;
        } else {
            self->signUp_->phoneCodeSentTo = sentTo;
        }
    }
    // attemptSignUpCode sends this value as its strategy, so it is set even when nothing had to be
    // sent this time.
    self->signUp_->verifying = strategy;
    const SignUpStep::Kind kind = link    ? SignUpStep::Kind::emailLink
                                  : email ? SignUpStep::Kind::emailCode
                                          : SignUpStep::Kind::phoneCode;
    co_return SignUpStep{kind, {}, sentTo};
}

QCoro::Task<ClerkFrontendClient::SignUpResult> ClerkFrontendClient::signUp(QString email, QString password) {
    // The earlier sign-up is forgotten before the request, so if this one fails updateSignUp and
    // reloadSignUp do not go on with the old one.
    signUp_.reset();
    const Form form{field("email_address", email), field("password", password)};
    auto step = co_await signUpStep(Self(this), QByteArrayLiteral("POST"),
                                    QString::fromLatin1("/client/sign_ups"), form);
    co_return step;
}

QCoro::Task<ClerkFrontendClient::SignUpResult> ClerkFrontendClient::updateSignUp(SignUpDetails details) {
    if (!signUp_) {
        co_return platform::Unexpected(notReady("No sign-up is in progress."));
    }
    Form form;
    // The form carries just the details given, with their names translated to the service's; the
    // PATCH adds them to the sign-up already there.
    for (const auto& [name, value] : details) {
        form.append({signUpFieldName(name), value});
    }
    const QString path = QString::fromLatin1("/client/sign_ups/%1").arg(pathSegment(signUp_->id));
    auto step = co_await signUpStep(Self(this), QByteArrayLiteral("PATCH"), path, form);
    co_return step;
}

QCoro::Task<ClerkFrontendClient::SignUpResult> ClerkFrontendClient::reloadSignUp() {
    if (!signUp_) {
        co_return platform::Unexpected(notReady("No sign-up is in progress."));
    }
    const QString path = QString::fromLatin1("/client/sign_ups/%1").arg(pathSegment(signUp_->id));
    // This is how a sign-up verified by e-mail link moves on, since there is no code to attempt.
    // Though it starts with a GET, signUpStep may complete the sign-up or send the next
    // verification, such as the phone code once the address is verified.
    auto step = co_await signUpStep(Self(this), QByteArrayLiteral("GET"), path, {});
    co_return step;
}

QCoro::Task<ClerkFrontendClient::SignUpResult> ClerkFrontendClient::attemptSignUpCode(QString code) {
    // A code needs a verification that was prepared and that takes one. An e-mail link has no code
    // to enter, so it is refused here without asking the service.
    if (!signUp_ || signUp_->verifying.isEmpty() || signUp_->verifying == QString::fromLatin1("email_link")) {
        co_return platform::Unexpected(notReady("No verification code was sent yet."));
    }
    const QString path =
        QString::fromLatin1("/client/sign_ups/%1/attempt_verification").arg(pathSegment(signUp_->id));
    // The strategy comes from the last step and not from the caller: after an address is verified
    // and a phone code sent, the same call sends "phone_code" in place of "email_code".
    const Form form{field("strategy", signUp_->verifying), field("code", code)};
    auto step = co_await signUpStep(Self(this), QByteArrayLiteral("POST"), path, form);
    co_return step;
}

}  // namespace velmo::auth
