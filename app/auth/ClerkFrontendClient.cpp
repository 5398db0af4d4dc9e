#include "auth/ClerkFrontendClient.h"

#include "auth/FrontendApiResponses.h"
#include "auth/PublishableKey.h"
#include "auth/TokenRequestInFlight.h"
#include "platform/JsonReaders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>

// Texts here are built with QString::fromLatin1: GCC 12 miscompiles QStringLiteral (a lambda) inside
// coroutine bodies.

namespace velmo::auth {

namespace {

// An answer larger than this is not one of the service's JSON objects.
constexpr qint64 largestAnswer = 1024 * 1024;
// How many request time-outs a whole answer may take, however steadily it arrives.
constexpr int wholeAnswerTimeouts = 4;

AuthError notReady(const QString& what) {
    return AuthError(AuthError::Kind::notReady, what);
}

AuthError invalidAnswer() {
    return AuthError(AuthError::Kind::invalidResponse,
                     QString::fromLatin1("The sign-in service sent an unusable answer."));
}

AuthError unsupportedStep() {
    return AuthError(
        AuthError::Kind::refused,
        QString::fromLatin1("This account needs a sign-in step that this application does not offer."));
}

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

QPair<QString, QString> field(const QString& name, const QString& value) {
    return {name, value};
}

QString pathSegment(const QString& id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

}  // namespace

ClerkFrontendClient::ClerkFrontendClient(MonotonicClock clock, std::chrono::milliseconds requestTimeout,
                                         QObject* parent)
    : AuthClient(parent), requestTimeout_(requestTimeout), tokens_(std::move(clock)) {
    // The client credential rides in a header: it must never follow a redirect anywhere.
    network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ClerkFrontendClient::~ClerkFrontendClient() {
    // Requests still running end now, as stale answers, so the coroutines waiting for them finish (and free
    // themselves) without applying anything to this half-destroyed client.
    ++generation_;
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
    removeStoredCredentials();
    forgetSignIn();
    applyConfiguration(publishableKey, options);
    setLoaded(false);
    auto loaded = co_await load(Self(this));
    co_return loaded;
}

void ClerkFrontendClient::forgetSignIn() {
    ++generation_;
    const bool hadUser = state_.user.has_value() || state_.session.has_value();
    state_ = {};
    signInAttemptId_.clear();
    signUpAttemptId_.clear();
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

void ClerkFrontendClient::applyClient(const QJsonValue& client, const QString& preferredSessionId) {
    const ClientState next = readClientState(client, preferredSessionId);
    if (next.session != state_.session) {
        tokens_.clear();
    }
    if (next.user != state_.user || next.session != state_.session) {
        state_ = next;
        emit stateChanged();
    }
}

void ClerkFrontendClient::takeRotatedCredential(const QByteArray& credential) {
    if (credential.isEmpty() || credential == credential_ ||
        hasControlCharacters(QString::fromLatin1(credential))) {
        return;
    }
    credential_ = credential;
    store_.write(credential);
}

void ClerkFrontendClient::removeStoredCredentials() {
    ++generation_;
    store_.remove();
    credential_.reset();
}

QCoro::Task<platform::Expected<QJsonObject, AuthError>> ClerkFrontendClient::send(Self self,
                                                                                  QByteArray method,
                                                                                  QString path, Form form) {
    if (!self || !self->baseURL_) {
        co_return platform::Unexpected(
            notReady(QString::fromLatin1("The sign-in service is not configured.")));
    }
    QUrl url = *self->baseURL_;
    // Segments are percent-encoded already (identifiers from the service travel as one segment each).
    url.setPath(QString::fromLatin1("/v1") + path, QUrl::TolerantMode);
    url.setQuery(QString::fromLatin1("_is_native=1"));
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(self->requestTimeout_.count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    if (self->credential_) {
        request.setRawHeader(QByteArrayLiteral("Authorization"), *self->credential_);
    }
    const quint64 generation = self->generation_;
    QNetworkReply* reply = self->network_.sendCustomRequest(request, method, formEncoded(form));
    // The transfer time-out only catches silence; an answer that keeps trickling in gets a few quiet spells'
    // worth of time in all, so no request (restoring above all) can hold the application for ever.
    QTimer::singleShot(self->requestTimeout_ * wholeAnswerTimeouts, reply, [reply] { reply->abort(); });
    co_await reply;
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    if (!self || self->generation_ != generation) {
        co_return platform::Unexpected(
            notReady(QString::fromLatin1("The sign-in was reset while the request ran.")));
    }

    // Our own time-outs are the only aborts this client asks for, also when they cut an answer short.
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
    self->takeRotatedCredential(reply->rawHeader(QByteArrayLiteral("Authorization")));
    const int status = statusAttribute.toInt();
    if (reply->bytesAvailable() > largestAnswer) {
        co_return platform::Unexpected(invalidAnswer());
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    const QJsonObject body = document.object();
    if (status < 200 || status > 299) {
        co_return platform::Unexpected(refusalError(status, body));
    }
    if (!document.isObject()) {
        co_return platform::Unexpected(invalidAnswer());
    }
    co_return body;
}

QCoro::Task<platform::Expected<Done, AuthError>> ClerkFrontendClient::load(Self self) {
    auto answer = co_await send(self, QByteArrayLiteral("GET"), QString::fromLatin1("/client"), {});
    if (!self) {
        co_return platform::Unexpected(notReady(QString::fromLatin1("The sign-in client went away.")));
    }
    if (answer) {
        self->applyClient(answer->value(QString::fromLatin1("response")));
        self->setLoaded(true);
        co_return Done{};
    }
    if (answer.error().kind() == AuthError::Kind::notReady && self->baseURL_) {
        // A newer load or reset took over; it reports the state.
        co_return platform::Unexpected(answer.error());
    }
    if (answer.error().kind() == AuthError::Kind::notSignedIn) {
        // The service no longer knows the stored credential: start over without it.
        self->removeStoredCredentials();
    }
    self->applyClient(QJsonValue());
    self->setLoaded(true);
    co_return platform::Unexpected(answer.error());
}

QCoro::Task<platform::Expected<std::optional<QString>, AuthError>> ClerkFrontendClient::sessionToken(
    QString sessionId, TokenOptions options) {
    const QString cacheKey = sessionId + QLatin1Char('/') + options.templateName.value_or(QString());
    if (!options.skipCache) {
        if (auto cached = tokens_.usable(cacheKey, std::chrono::seconds(options.expirationBufferSeconds))) {
            std::optional<QString> token = *cached;
            co_return token;
        }
        if (std::shared_ptr<TokenRequestInFlight> pending = tokenRequests_.value(cacheKey)) {
            co_await qCoro(pending.get(), &TokenRequestInFlight::finished);
            TokenRequestInFlight::Result shared = *pending->result();
            co_return shared;
        }
    }
    auto pending = std::make_shared<TokenRequestInFlight>();
    if (!options.skipCache) {
        tokenRequests_.insert(cacheKey, pending);
    }
    auto result = co_await fetchToken(Self(this), sessionId, options, cacheKey, pending);
    co_return result;
}

QCoro::Task<platform::Expected<std::optional<QString>, AuthError>> ClerkFrontendClient::fetchToken(
    Self self, QString sessionId, TokenOptions options, QString cacheKey,
    std::shared_ptr<TokenRequestInFlight> pending) {
    QString path = QString::fromLatin1("/client/sessions/%1/tokens").arg(pathSegment(sessionId));
    if (options.templateName) {
        path += QLatin1Char('/') + pathSegment(*options.templateName);
    }
    auto answer = co_await send(self, QByteArrayLiteral("POST"), path, {});
    TokenRequestInFlight::Result result = [&]() -> TokenRequestInFlight::Result {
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

QCoro::Task<platform::Expected<Done, AuthError>> ClerkFrontendClient::finishAttempt(Self self, QString path,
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
    self->signInAttemptId_.clear();
    self->signUpAttemptId_.clear();
    self->applyClient(answer->value(QString::fromLatin1("client")), attempt->createdSessionId);
    if (!self->state_.user) {
        co_return platform::Unexpected(invalidAnswer());
    }
    co_return Done{};
}

QCoro::Task<platform::Expected<Done, AuthError>> ClerkFrontendClient::signInWithPassword(QString email,
                                                                                         QString password) {
    const Form form{field(QString::fromLatin1("strategy"), QString::fromLatin1("password")),
                    field(QString::fromLatin1("identifier"), email),
                    field(QString::fromLatin1("password"), password)};
    auto done = co_await finishAttempt(Self(this), QString::fromLatin1("/client/sign_ins"), form);
    co_return done;
}

QCoro::Task<platform::Expected<Done, AuthError>> ClerkFrontendClient::startEmailCodeSignIn(QString email) {
    Self self(this);
    const Form form{field(QString::fromLatin1("identifier"), email)};
    auto created =
        co_await send(self, QByteArrayLiteral("POST"), QString::fromLatin1("/client/sign_ins"), form);
    if (!created) {
        co_return platform::Unexpected(created.error());
    }
    const auto attempt = readAttempt(*created);
    if (!attempt || !self) {
        co_return platform::Unexpected(invalidAnswer());
    }
    QString addressId;
    for (const QJsonValue& factor :
         attempt->object.value(QString::fromLatin1("supported_first_factors")).toArray()) {
        const QJsonObject entry = factor.toObject();
        if (entry.value(QString::fromLatin1("strategy")).toString() == QString::fromLatin1("email_code")) {
            addressId = entry.value(QString::fromLatin1("email_address_id")).toString();
        }
    }
    if (addressId.isEmpty()) {
        co_return platform::Unexpected(unsupportedStep());
    }
    const QString attemptId = attempt->id;
    const Form prepareForm{field(QString::fromLatin1("strategy"), QString::fromLatin1("email_code")),
                           field(QString::fromLatin1("email_address_id"), addressId)};
    auto prepared = co_await send(
        self, QByteArrayLiteral("POST"),
        QString::fromLatin1("/client/sign_ins/%1/prepare_first_factor").arg(pathSegment(attemptId)),
        prepareForm);
    if (!prepared) {
        co_return platform::Unexpected(prepared.error());
    }
    if (!self) {
        co_return platform::Unexpected(invalidAnswer());
    }
    self->signInAttemptId_ = attemptId;
    co_return Done{};
}

QCoro::Task<platform::Expected<Done, AuthError>> ClerkFrontendClient::completeEmailCodeSignIn(QString code) {
    if (signInAttemptId_.isEmpty()) {
        co_return platform::Unexpected(notReady(QString::fromLatin1("No e-mail code was sent yet.")));
    }
    const QString path =
        QString::fromLatin1("/client/sign_ins/%1/attempt_first_factor").arg(pathSegment(signInAttemptId_));
    const Form form{field(QString::fromLatin1("strategy"), QString::fromLatin1("email_code")),
                    field(QString::fromLatin1("code"), code)};
    auto done = co_await finishAttempt(Self(this), path, form);
    co_return done;
}

QCoro::Task<platform::Expected<SignInProgress, AuthError>> ClerkFrontendClient::signUp(QString email,
                                                                                       QString password) {
    Self self(this);
    const Form form{field(QString::fromLatin1("email_address"), email),
                    field(QString::fromLatin1("password"), password)};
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
    const Form prepareForm{field(QString::fromLatin1("strategy"), QString::fromLatin1("email_code"))};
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
        co_return platform::Unexpected(notReady(QString::fromLatin1("No e-mail code was sent yet.")));
    }
    const QString path =
        QString::fromLatin1("/client/sign_ups/%1/attempt_verification").arg(pathSegment(signUpAttemptId_));
    const Form form{field(QString::fromLatin1("strategy"), QString::fromLatin1("email_code")),
                    field(QString::fromLatin1("code"), code)};
    auto done = co_await finishAttempt(Self(this), path, form);
    co_return done;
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

QCoro::Task<platform::Expected<bool, AuthError>> ClerkFrontendClient::handleURL(QUrl url) {
    // Every sign-in flow this client offers (password, e-mail code, sign-up) completes inside the
    // application; none hands the user to a browser, so no callback is ever expected. Anything arriving under
    // our scheme is answered "not handled", and the URL (whose query could carry codes) is never logged.
    Q_UNUSED(url);
    co_return false;
}

}  // namespace velmo::auth
