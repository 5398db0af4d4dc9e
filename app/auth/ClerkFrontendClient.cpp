#include "auth/ClerkFrontendClient.h"

#include "auth/FrontendApiRequests.h"
#include "auth/FrontendApiResponses.h"
#include "auth/PublishableKey.h"
#include "auth/RetryAfter.h"
#include "platform/BoundedBody.h"
#include "platform/JsonReaders.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>

#include <algorithm>

// Texts here are built with QString::fromLatin1: GCC 12 miscompiles QStringLiteral (a lambda) inside
// coroutine bodies.

namespace velmo::auth {

using requests::field;
using requests::invalidAnswer;
using requests::notReady;
using requests::pathSegment;

namespace {

// How many request time-outs a whole answer may take, however steadily it arrives.
constexpr int wholeAnswerTimeouts = 4;

bool hasControlCharacters(QStringView text) {
    for (const QChar character : text) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7f) {
            return true;
        }
    }
    return false;
}

QByteArray formEncoded(const QList<QPair<QString, QString>>& form) {
    QByteArray body;
    for (const auto& [name, value] : form) {
        if (!body.isEmpty()) {
            body += '&';
        }
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// An "Authorization" answer header that is empty or a bare scheme word carries no credential: the service
// says to forget ours. (Qt's HTTP parser drops a header with an empty value, so only the bare word arrives.)
bool clearsCredential(const QByteArray& value) {
    return value.isEmpty() || value.compare("Bearer", Qt::CaseInsensitive) == 0;
}

std::optional<std::chrono::seconds> retryAfterOf(const QNetworkReply& reply) {
    return retryAfterDelay(reply.rawHeader(QByteArrayLiteral("Retry-After")),
                           QDateTime::currentDateTimeUtc());
}

}  // namespace

ClerkFrontendClient::ClerkFrontendClient(MonotonicClock clock, std::chrono::milliseconds requestTimeout,
                                         QObject* parent)
    : AuthClient(parent),
      requestTimeout_(requestTimeout),
      openBrowser_([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      clock_(clock),
      tokens_(std::move(clock)) {
    // The client credential rides in a header: it must never follow a redirect anywhere.
    network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ClerkFrontendClient::~ClerkFrontendClient() {
    // Requests still running end now, as stale answers, so the coroutines waiting for them finish (and free
    // themselves) without applying anything to this half-destroyed client; a social sign-in still waiting
    // for the browser ends as given up.
    ++generation_;
    endProviderFlow(platform::Unexpected(
        AuthError(AuthError::Kind::cancelled, QStringLiteral("The sign-in was closed."))));
    for (QNetworkReply* reply : network_.findChildren<QNetworkReply*>()) {
        reply->abort();
    }
}

void ClerkFrontendClient::applyConfiguration(const QString& publishableKey, const AuthOptions& options) {
    ++generation_;
    baseURL_ = frontendApiURL(publishableKey);
    options_ = options;
    store_ = CredentialStore(options.credentialServiceName);
    credential_ = store_.read();
    credentialAside_ = false;
    busyUntil_.reset();
}

void ClerkFrontendClient::configure(QString publishableKey, AuthOptions options) {
    applyConfiguration(publishableKey, options);
    reload();
}

void ClerkFrontendClient::reload() {
    setLoaded(false);
    load(Self(this));
}

QCoro::Task<platform::Expected<Done, AuthError>> ClerkFrontendClient::reconfigure(QString publishableKey,
                                                                                  AuthOptions options) {
    const bool removed = removeStoredCredentials();
    forgetSignIn();
    applyConfiguration(publishableKey, options);
    sessionEnded_ = false;
    setLoaded(false);
    auto loaded = co_await load(Self(this));
    if (!removed) {
        co_return platform::Unexpected(
            notReady("The stored sign-in could not be deleted from this computer."));
    }
    co_return loaded;
}

void ClerkFrontendClient::forgetSignIn() {
    ++generation_;
    const bool hadUser = state_.user || state_.session || state_.pending;
    state_ = {};
    signInId_.clear();
    signIn_ = {};
    signUp_.reset();
    tokens_.clear();
    tokenRequests_.clear();
    if (hadUser) {
        emit stateChanged();
    }
}

void ClerkFrontendClient::setLoaded(bool loaded) {
    if (loaded_ != loaded) {
        loaded_ = loaded;
        emit stateChanged();
    }
}

void ClerkFrontendClient::setRestoreError(std::optional<AuthError> error) {
    if (restoreError_ != error) {
        restoreError_ = std::move(error);
        emit stateChanged();
    }
}

void ClerkFrontendClient::applyClient(const QJsonValue& client, const QString& preferredSessionId) {
    const ClientState next = readClientState(client, preferredSessionId);
    if (next.session != state_.session) {
        tokens_.clear();
    }
    if (next.user != state_.user || next.session != state_.session || next.pending != state_.pending) {
        state_ = next;
        emit stateChanged();
    }
}

void ClerkFrontendClient::takeCredentialHeader(const QNetworkReply& reply) {
    if (!reply.hasRawHeader(QByteArrayLiteral("Authorization"))) {
        return;
    }
    const QByteArray credential = reply.rawHeader(QByteArrayLiteral("Authorization")).trimmed();
    if (clearsCredential(credential)) {
        forgetCredential();
        return;
    }
    if (credential == credential_ || !CredentialStore::isUsable(credential)) {
        return;
    }
    credential_ = credential;
    if (!credentialAside_) {
        keepCredential(credential);
    }
}

void ClerkFrontendClient::keepCredential(const QByteArray& credential) {
    noteCredentialProblem(!store_.write(credential),
                          "Korvandel could not save your sign-in on this computer, so you will have to sign "
                          "in again next time.");
}

bool ClerkFrontendClient::forgetCredential() {
    credential_.reset();
    const bool removed = store_.remove();
    noteCredentialProblem(!removed,
                          "Korvandel could not delete the stored sign-in from this computer. It is no longer "
                          "valid.");
    return removed;
}

void ClerkFrontendClient::noteCredentialProblem(bool failed, const char* what) {
    const std::optional<QString> problem =
        failed ? std::optional(QString::fromLatin1(what)) : std::optional<QString>();
    if (problem != credentialProblem_) {
        credentialProblem_ = problem;
        emit stateChanged();
    }
}

bool ClerkFrontendClient::removeStoredCredentials() {
    ++generation_;
    return forgetCredential();
}

void ClerkFrontendClient::setStoredSignInAside() {
    ++generation_;
    credential_.reset();
    credentialAside_ = true;
    setRestoreError(std::nullopt);
    setLoaded(true);
}

void ClerkFrontendClient::endSignIn(bool deleteCredential) {
    // Answers to requests sent before (a refresh still on its way) must not bring the sign-in back.
    ++generation_;
    const bool hadSignIn = state_.user || state_.session || state_.pending || credential_.has_value();
    if (deleteCredential) {
        forgetCredential();
    } else {
        credential_.reset();
        credentialAside_ = true;
    }
    applyClient(QJsonValue());
    tokens_.clear();
    if (hadSignIn && !sessionEnded_) {
        sessionEnded_ = true;
        emit stateChanged();
    }
}

void ClerkFrontendClient::signInCompleted() {
    if (credentialAside_ && credential_) {
        credentialAside_ = false;
        keepCredential(*credential_);
    }
    credentialAside_ = false;
    if (sessionEnded_) {
        sessionEnded_ = false;
        emit stateChanged();
    }
}

void ClerkFrontendClient::noteBusy(const AuthError& error) {
    if (!error.retryAfter()) {
        return;
    }
    const auto delay = std::min(*error.retryAfter(), longestRetryAfter);
    busyUntil_ = clock_() + delay;
    busyAnswer_ = error;
}

std::optional<AuthError> ClerkFrontendClient::stillBusy() const {
    if (!busyUntil_ || clock_() >= *busyUntil_) {
        return std::nullopt;
    }
    const auto left = std::chrono::ceil<std::chrono::seconds>(*busyUntil_ - clock_());
    return busyAnswer_->withRetryAfter(left);
}

QCoro::Task<platform::Expected<QJsonObject, AuthError>> ClerkFrontendClient::send(
    Self self, QByteArray method, QString path, Form form, QUrlQuery query,
    std::shared_ptr<QByteArray> rawBody) {
    if (!self || !self->baseURL_) {
        co_return platform::Unexpected(notReady("The sign-in service is not configured."));
    }
    // The service asked to be left alone for a while: it is not asked again before then.
    if (const auto busy = self->stillBusy()) {
        co_return platform::Unexpected(*busy);
    }
    QUrl url = *self->baseURL_;
    // Segments are percent-encoded already (identifiers from the service travel as one segment each).
    url.setPath(QString::fromLatin1("/v1") + path, QUrl::TolerantMode);
    query.addQueryItem(QString::fromLatin1("_is_native"), QString::fromLatin1("1"));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(self->requestTimeout_.count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader(QByteArrayLiteral("clerk-api-version"), QByteArray(apiVersion));
    if (self->credential_) {
        request.setRawHeader(QByteArrayLiteral("Authorization"), *self->credential_);
    }
    const quint64 generation = self->generation_;
    QNetworkReply* reply = self->network_.sendCustomRequest(request, method, formEncoded(form));
    const std::shared_ptr<platform::BoundedBody> answer = platform::BoundedBody::gather(reply, largestAnswer);
    // The transfer time-out only catches silence; an answer that keeps trickling in gets a few quiet spells'
    // worth of time in all, so no request (restoring above all) can hold the application for ever.
    QTimer::singleShot(self->requestTimeout_ * wholeAnswerTimeouts, reply, [reply] { reply->abort(); });
    co_await reply;
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    if (!self || self->generation_ != generation) {
        co_return platform::Unexpected(notReady("The sign-in was reset while the request ran."));
    }
    // Taken before anything else is read of the reply: the last bytes may be the ones that pass the limit.
    const std::optional<QByteArray> body = answer->finish(*reply);
    if (!body) {
        co_return platform::Unexpected(invalidAnswer());
    }
    // Our own time-outs are the only other aborts this client asks for, also when they cut an answer short.
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        co_return platform::Unexpected(AuthError(
            AuthError::Kind::timedOut, QString::fromLatin1("The sign-in service did not answer in time.")));
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        co_return platform::Unexpected(AuthError(
            AuthError::Kind::unreachable,
            QString::fromLatin1("The sign-in service cannot be reached: %1").arg(reply->errorString())));
    }
    self->takeCredentialHeader(*reply);
    const int status = statusAttribute.toInt();
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    if (rawBody) {
        *rawBody = *body;
    }
    if (status < 200 || status > 299) {
        const AuthError refusal = refusalError(status, document).withRetryAfter(retryAfterOf(*reply));
        if (status == 429 || status >= 500) {
            self->noteBusy(refusal);
        }
        // Whatever refused us, the client's state may have moved on (a session ended elsewhere): it is asked
        // for once. Restoring asks for nothing else.
        if (status == 401 && !(method == "GET" && path == QString::fromLatin1("/client"))) {
            refresh(self);
        }
        co_return platform::Unexpected(refusal);
    }
    if (!document.isObject()) {
        co_return platform::Unexpected(invalidAnswer());
    }
    co_return document.object();
}

QCoro::Task<platform::Expected<Done, AuthError>> ClerkFrontendClient::load(Self self) {
    const bool hadCredential = self && self->credential_.has_value();
    auto answer = co_await send(self, QByteArrayLiteral("GET"), QString::fromLatin1("/client"), {});
    if (!self) {
        co_return platform::Unexpected(notReady("The sign-in client went away."));
    }
    if (!answer && answer.error().kind() == AuthError::Kind::notReady && self->baseURL_) {
        // A newer load or reset took over; it reports the state.
        co_return platform::Unexpected(answer.error());
    }
    const QJsonValue client = answer ? answer->value(QString::fromLatin1("response")) : QJsonValue();
    if (answer && client.isObject()) {
        self->applyClient(client);
        self->setRestoreError(std::nullopt);
        self->setLoaded(true);
        co_return Done{};
    }
    const bool noClient = answer && client.isNull();
    const bool invalid = !answer && answer.error().kind() == AuthError::Kind::notSignedIn;
    if (noClient || invalid || !hadCredential) {
        // The service's verdict: it has no client for the stored credential (its answer names none) or
        // says the credential is invalid. Or nothing was stored, so nobody is signed in whatever kept the
        // service from answering.
        if (hadCredential) {
            self->endSignIn(invalid);
        } else {
            self->applyClient(QJsonValue());
        }
        self->setRestoreError(std::nullopt);
        self->setLoaded(true);
        if (!answer) {
            co_return platform::Unexpected(answer.error());
        }
        co_return Done{};
    }
    // No verdict on the stored sign-in: what was signed in stays signed in, and a start that had nobody yet
    // says why.
    const AuthError reason = answer ? invalidAnswer() : answer.error();
    const bool stillSignedIn = self->state_.user || self->state_.pending;
    self->setRestoreError(stillSignedIn ? std::nullopt : std::optional(reason));
    self->setLoaded(true);
    co_return platform::Unexpected(reason);
}

QCoro::Task<> ClerkFrontendClient::refresh(Self self) {
    if (!self || self->refreshing_ || !self->credential_) {
        co_return;
    }
    self->refreshing_ = true;
    auto answer = co_await send(self, QByteArrayLiteral("GET"), QString::fromLatin1("/client"), {});
    if (!self) {
        co_return;
    }
    self->refreshing_ = false;
    const QJsonValue client = answer ? answer->value(QString::fromLatin1("response")) : QJsonValue();
    if (answer && client.isObject()) {
        const bool hadUser = self->state_.user.has_value();
        self->applyClient(client);
        if (hadUser && !self->state_.user && !self->state_.pending) {
            self->endSignIn(false);
        }
    } else if (answer && client.isNull()) {
        self->endSignIn(false);
    } else if (!answer && answer.error().kind() == AuthError::Kind::notSignedIn) {
        self->endSignIn(true);
    }
}

QCoro::Task<platform::Expected<std::optional<QString>, AuthError>> ClerkFrontendClient::sessionToken(
    QString sessionId, TokenOptions options) {
    const QString cacheKey = sessionId + QLatin1Char('/') + options.templateName.value_or(QString());
    if (!options.skipCache) {
        if (auto cached = tokens_.usable(cacheKey, std::chrono::seconds(options.expirationBufferSeconds))) {
            std::optional<QString> token = *cached;
            co_return token;
        }
        if (std::shared_ptr<InFlight<TokenResult>> pending = tokenRequests_.value(cacheKey)) {
            co_await qCoro(pending->notifier(), &InFlightNotifier::finished);
            TokenResult shared = *pending->result();
            co_return shared;
        }
    }
    auto pending = std::make_shared<InFlight<TokenResult>>();
    if (!options.skipCache) {
        tokenRequests_.insert(cacheKey, pending);
    }
    auto result = co_await fetchToken(Self(this), sessionId, options, cacheKey, pending);
    co_return result;
}

QCoro::Task<ClerkFrontendClient::TokenResult> ClerkFrontendClient::fetchToken(
    Self self, QString sessionId, TokenOptions options, QString cacheKey,
    std::shared_ptr<InFlight<TokenResult>> pending) {
    QString path = QString::fromLatin1("/client/sessions/%1/tokens").arg(pathSegment(sessionId));
    if (options.templateName) {
        path += QLatin1Char('/') + pathSegment(*options.templateName);
    }
    auto answer = co_await send(self, QByteArrayLiteral("POST"), path, {});
    if (!answer && self && answer.error().kind() == AuthError::Kind::notSignedIn) {
        // The service's word that the session, or the whole client, is over: nobody is signed in here any
        // more. Only a client it calls invalid takes the stored credential with it.
        self->endSignIn(saysClientIsGone(answer.error().code()));
    } else if (!answer && self && answer.error().code() == QString::fromLatin1("resource_not_found")) {
        // No such session at the service (any more).
        self->endSignIn(false);
    }
    TokenResult result = [&]() -> TokenResult {
        if (!answer) {
            return platform::Unexpected(answer.error());
        }
        const QJsonValue jwt =
            answer->contains(QString::fromLatin1("jwt"))
                ? answer->value(QString::fromLatin1("jwt"))
                : answer->value(QString::fromLatin1("response")).toObject().value(QString::fromLatin1("jwt"));
        if (jwt.isNull() || jwt.isUndefined()) {
            return std::optional<QString>();
        }
        const auto token = platform::json::string(jwt);
        // A token is sent on as a header value: control characters there could end the header early.
        if (!token || hasControlCharacters(*token)) {
            return platform::Unexpected(
                AuthError(AuthError::Kind::invalidResponse,
                          QString::fromLatin1("The sign-in service sent an unusable session token.")));
        }
        return std::optional<QString>(*token);
    }();
    if (self) {
        if (self->tokenRequests_.value(cacheKey) == pending) {
            self->tokenRequests_.remove(cacheKey);
        }
        if (result && result.value()) {
            self->tokens_.store(cacheKey, *result.value());
        }
    }
    pending->finish(result);
    co_return result;
}

QCoro::Task<platform::Expected<Done, AuthError>> ClerkFrontendClient::signOut(
    std::optional<QString> sessionId) {
    Self self(this);
    // One session ends through its own resource; without one, the whole client's sign-in goes.
    const QByteArray method = sessionId ? QByteArrayLiteral("POST") : QByteArrayLiteral("DELETE");
    const QString path = sessionId
                             ? QString::fromLatin1("/client/sessions/%1/remove").arg(pathSegment(*sessionId))
                             : QString::fromLatin1("/client");
    auto answer = co_await send(self, method, path, {});
    if (!answer) {
        co_return platform::Unexpected(answer.error());
    }
    if (!self) {
        co_return platform::Unexpected(invalidAnswer());
    }
    const QJsonValue client = answer->contains(QString::fromLatin1("client"))
                                  ? answer->value(QString::fromLatin1("client"))
                                  : answer->value(QString::fromLatin1("response"));
    self->applyClient(client);
    if (self->state_.session && (!sessionId || self->state_.session->id == *sessionId)) {
        // The service still lists the ended session; it is over for us all the same.
        self->applyClient(QJsonValue());
    }
    self->tokens_.clear();
    co_return Done{};
}

}  // namespace velmo::auth
