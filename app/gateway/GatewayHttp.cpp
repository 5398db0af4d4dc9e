/*
 * Sends gateway requests, follows their redirects and reads answers into memory. A provider's
 * token becomes a header value, which travels in the GatewayConnection beside the base URL, so
 * that openGatewayResponse can decide for each hop whether to attach it. The transfer that comes
 * back has its status but may still be receiving its body; readWholeBody can then drain it under a
 * cap that bodyCap picks from that status. Failures are returned as values inside Expected, and
 * failureOf turns a transfer's ending into one for both coroutines. The network session is shared
 * by the whole process and can disappear while a request waits, so it is held through a QPointer.
 */
#include "gateway/GatewayHttp.h"

#include "platform/BoundedBody.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <cmath>

namespace velmo::gateway {

namespace {

// Counts redirects followed, not requests sent: hop 0 is the original request, so up to 11
// requests go out, and a redirect answer to the eleventh fails.
constexpr int kMaximumRedirects = 10;

// Expects a lower-case scheme. The -1 for other schemes is also QUrl's value for "no port given",
// so two such URLs without a port still compare as equal.
int defaultPort(const QString& scheme) {
    if (scheme == QStringLiteral("https")) {
        return 443;
    }
    if (scheme == QStringLiteral("http")) {
        return 80;
    }
    return -1;
}

bool isHttpScheme(const QString& scheme) {
    return scheme == QStringLiteral("https") || scheme == QStringLiteral("http");
}

// A space (0x20) is not matched, but carriage return (0x0D) and line feed (0x0A) are, as is the
// range 0x80 to 0x9F.
bool isControlCharacter(QChar character) {
    const char16_t code = character.unicode();
    return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
}

// Declared ahead because the two overloads call each other for nested values.
bool holdsOnlyFiniteNumbers(const QJsonValue& value);

bool holdsOnlyFiniteNumbers(const QJsonObject& object) {
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (!holdsOnlyFiniteNumbers(member.value())) {
            return false;
        }
    }
    return true;
}

// Strings, booleans and null pass, as do empty arrays and objects; a single NaN at any depth fails
// the whole value.
bool holdsOnlyFiniteNumbers(const QJsonValue& value) {
    if (value.isDouble()) {
        return std::isfinite(value.toDouble());
    }
    if (value.isObject()) {
        return holdsOnlyFiniteNumbers(value.toObject());
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            if (!holdsOnlyFiniteNumbers(element)) {
                return false;
            }
        }
    }
    return true;
}

// Other 3xx answers, such as 304, count as final and reach the caller even when they carry a
// "Location".
bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Needs a live session, which the caller checks just before. The token is decided afresh from this
// request's URL, so a redirect that leaves the origin drops it and one that comes back gets it
// again.
QNetworkReply* send(QNetworkAccessManager* session, const HttpRequest& request,
                    const std::optional<QByteArray>& authorization, const QUrl& baseURL) {
    QNetworkRequest networkRequest(request.url);
    // Redirects are followed here, not by Qt, so that each hop decides for itself whether it may carry the
    // token.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    // Set after the request's own headers, because setRawHeader replaces an earlier value of the
    // same name.
    if (authorization && isSameOrigin(request.url, baseURL)) {
        networkRequest.setRawHeader(QByteArrayLiteral("Authorization"), *authorization);
    }
    if (request.method == "GET") {
        return session->get(networkRequest);
    }
    if (request.method == "POST") {
        return session->post(networkRequest, request.body);
    }
    // For methods such as PATCH, which have no function of their own in QNetworkAccessManager.
    return session->sendCustomRequest(networkRequest, request.method, request.body);
}

}  // namespace

QNetworkAccessManager* gatewayNetworkSession() {
    // The QPointer turns null when the session is destroyed, so the clean-up routine then deletes
    // a null pointer, which does nothing, instead of deleting twice.
    static QPointer<QNetworkAccessManager> session;
    if (!session) {
        session = new QNetworkAccessManager(QCoreApplication::instance());
        // Deleted while the application object still stands: the session's connection thread closes its
        // TLS sockets on the way out and asks the application for the TLS backend to do so.
        qAddPostRoutine([] { delete session.data(); });
    }
    return session;
}

// A base path of "/v1" and "api/assets" give "/v1/api/assets"; an empty base path gives
// "/api/assets". `path` should have no leading slash, or the result holds two in a row.
QUrl gatewayURL(const QUrl& baseURL, const QString& path) {
    QUrl url = baseURL;
    QString basePath = url.path(QUrl::FullyEncoded);
    if (!basePath.endsWith(QLatin1Char('/'))) {
        basePath += QLatin1Char('/');
    }
    // Both halves are already percent-encoded, and TolerantMode reads them as such, so an escape
    // like %2F is not encoded a second time.
    url.setPath(basePath + path, QUrl::TolerantMode);
    return url;
}

// An https URL without a port matches one with port 443. The default port of the first scheme
// serves both URLs, because the ports are compared only after the schemes have proved equal.
bool isSameOrigin(const QUrl& first, const QUrl& second) {
    const QString scheme = first.scheme().toLower();
    return scheme == second.scheme().toLower() && first.host().toLower() == second.host().toLower() &&
           first.port(defaultPort(scheme)) == second.port(defaultPort(scheme));
}

platform::Expected<std::optional<QByteArray>, GenerationError> authorizationForToken(
    const std::optional<QString>& token) {
    if (!token) {
        return std::optional<QByteArray>();
    }
    if (token->trimmed().isEmpty()) {
        return platform::Unexpected(GenerationError::authentication());
    }
    // Looks at the untrimmed token: "abc" followed by a line break is not blank, but is still
    // refused here.
    for (const QChar character : *token) {
        if (isControlCharacter(character)) {
            return platform::Unexpected(GenerationError::authentication());
        }
    }
    return std::optional<QByteArray>(QByteArrayLiteral("Bearer ") + token->toUtf8());
}

QCoro::Task<platform::Expected<std::optional<QByteArray>, RequestFailure>> authorizeRequest(
    std::shared_ptr<GenerationTokenProvider> provider) {
    if (!provider) {
        co_return std::optional<QByteArray>();
    }
    // The provider is a by-value parameter, so the coroutine keeps it alive while it waits for the
    // token.
    auto token = co_await provider->token();
    if (!token) {
        if (const auto& error = token.error().generationError()) {
            co_return platform::Unexpected(RequestFailure(*error));
        }
        co_return platform::Unexpected(RequestFailure(GenerationError::authentication()));
    }
    auto header = authorizationForToken(token.value());
    if (!header) {
        co_return platform::Unexpected(RequestFailure(header.error()));
    }
    co_return header.value();
}

platform::Expected<QByteArray, RequestFailure> encodeJsonBody(const QJsonObject& body) {
    // Must come before the encoding: Qt writes NaN and infinities as null and reports no error.
    if (!holdsOnlyFiniteNumbers(body)) {
        return platform::Unexpected(
            RequestFailure::json(QStringLiteral("The request holds a number that JSON cannot represent.")));
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<platform::Expected<std::unique_ptr<platform::NetworkTransfer>, RequestFailure>>
openGatewayResponse(GatewayConnection connection, HttpRequest request) {
    // The total bound covers every hop, as it covers the whole of one request.
    const QDeadlineTimer deadline(connection.limits.total);
    for (int hop = 0;; ++hop) {
        // Checked on every pass, so a cancellation that arrives between two hops stops the next
        // request from being sent.
        if (connection.cancel.isCancelled()) {
            co_return platform::Unexpected(RequestFailure::cancelled());
        }
        if (!connection.session) {
            co_return platform::Unexpected(RequestFailure::transport(
                QNetworkReply::OperationCanceledError, QStringLiteral("The network session has ended.")));
        }
        platform::TransferLimits limits = connection.limits;
        // With a total of 600 s and 200 s spent on the first hop, the second gets 400 s. The other
        // limits are passed on unchanged.
        limits.total = std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
        QNetworkReply* reply =
            send(connection.session, request, connection.authorization, connection.baseURL);
        auto transfer = std::make_unique<platform::NetworkTransfer>(reply, limits, connection.cancel);

        // Stops at the head, so the returned transfer may still be running; whoever reads the body
        // must check its ending.
        while (!transfer->hasHead() && !transfer->isFinished()) {
            co_await transfer->activity();
        }
        if (transfer->isFinished() && transfer->ending() != platform::NetworkTransfer::Ending::completed) {
            co_return platform::Unexpected(failureOf(*transfer));
        }
        // A transfer without a reply has no status either, so past this check reply() can be
        // dereferenced.
        const std::optional<int> status = httpStatus(*transfer);
        if (!status) {
            co_return platform::Unexpected(RequestFailure(GenerationError::invalidResponse()));
        }
        const QByteArray location = transfer->reply()->rawHeader(QByteArrayLiteral("Location"));
        if (!isRedirectStatus(*status) || location.isEmpty()) {
            co_return std::move(transfer);
        }

        if (hop >= kMaximumRedirects) {
            co_return platform::Unexpected(RequestFailure::transport(QNetworkReply::TooManyRedirectsError,
                                                                     QStringLiteral("Too many redirects.")));
        }
        // "Location" may be relative, and is resolved against the URL of the current hop, not the
        // base URL: "next" received from "/a/b" leads to "/a/next".
        const QUrl target = request.url.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
        if (!target.isValid() || !isHttpScheme(target.scheme()) || target.host().isEmpty()) {
            co_return platform::Unexpected(RequestFailure(GenerationError::invalidResponse()));
        }
        // Compares with the hop just left, so http may move up to https, but a chain that has
        // reached https cannot leave it.
        if (request.url.scheme() == QStringLiteral("https") && target.scheme() != QStringLiteral("https")) {
            co_return platform::Unexpected(RequestFailure::transport(
                QNetworkReply::InsecureRedirectError,
                QStringLiteral("A secure request was redirected to an insecure address.")));
        }
        // 303 always, and 301/302 after a POST, continue as a GET without a body; 307 and 308 repeat the
        // request.
        const bool becomesGet = *status == 303 || ((*status == 301 || *status == 302) &&
                                                   request.method == QByteArrayLiteral("POST"));
        // A POST answered with 302 goes on as a GET, while a PATCH answered with 302 is sent again
        // with its body. "Content-Type" goes because it described the dropped body; the other
        // headers stay.
        if (becomesGet && request.method != QByteArrayLiteral("HEAD")) {
            request.method = QByteArrayLiteral("GET");
            request.body.clear();
            request.headers.removeIf([](const QPair<QByteArray, QByteArray>& header) {
                return header.first.compare(QByteArrayLiteral("Content-Type"), Qt::CaseInsensitive) == 0;
            });
        }
        request.url = target;
    }
}

// With the default caps, a 200 answer to an audio request may hold 256 MiB, a 404 answer to the
// same request only 1 MiB.
qint64 bodyCap(const BodyCaps& caps, BodyKind kind, std::optional<int> status) {
    const bool successful = status && *status >= 200 && *status <= 299;
    return kind == BodyKind::audio && successful ? caps.audio : caps.message;
}

// `transfer` is only borrowed and must outlive the task.
QCoro::Task<platform::Expected<QByteArray, RequestFailure>> readWholeBody(platform::NetworkTransfer* transfer,
                                                                          qint64 cap) {
    platform::BoundedBody body(cap);
    // Reads before it waits, since part of the body may have arrived along with the head, and
    // checks the cap on every round so that an oversized answer fails without being received in
    // full.
    while (!transfer->isFinished()) {
        if (QNetworkReply* reply = transfer->reply()) {
            body.checkAnnounced(*reply);
            body.readFrom(*reply);
        }
        if (body.exceeded()) {
            co_return platform::Unexpected(RequestFailure(GenerationError::invalidResponse()));
        }
        co_await transfer->activity();
    }
    QNetworkReply* reply = transfer->reply();
    if (!reply) {
        co_return platform::Unexpected(failureOf(*transfer));
    }
    // Comes before the check of the ending, so a body over the cap is reported as
    // `invalidResponse` even if the transfer failed as well.
    std::optional<QByteArray> whole = body.finish(*reply);
    if (!whole) {
        co_return platform::Unexpected(RequestFailure(GenerationError::invalidResponse()));
    }
    // A body cut short by an error, a time-out or a cancellation is dropped, not returned as if it
    // were whole.
    if (transfer->ending() != platform::NetworkTransfer::Ending::completed) {
        co_return platform::Unexpected(failureOf(*transfer));
    }
    co_return *std::move(whole);
}

std::optional<int> httpStatus(const platform::NetworkTransfer& transfer) {
    if (!transfer.reply()) {
        return std::nullopt;
    }
    const QVariant status = transfer.reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        return std::nullopt;
    }
    return status.toInt();
}

// `running` and `completed` can get here when the reply is gone, and are then reported as
// transport failures. Without a default case, compilers can warn when an ending is added but not
// handled.
RequestFailure failureOf(const platform::NetworkTransfer& transfer) {
    switch (transfer.ending()) {
        case platform::NetworkTransfer::Ending::cancelled:
            return RequestFailure::cancelled();
        case platform::NetworkTransfer::Ending::timedOut:
            return RequestFailure::timedOut();
        case platform::NetworkTransfer::Ending::transportError:
        case platform::NetworkTransfer::Ending::running:
        case platform::NetworkTransfer::Ending::completed:
            break;
    }
    return RequestFailure::transport(transfer.error(), transfer.errorString());
}

}  // namespace velmo::gateway
