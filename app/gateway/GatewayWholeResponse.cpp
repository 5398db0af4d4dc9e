/*
 * Runs a gateway request from authorization to a body held in memory, and offers the helpers that
 * build such requests and read their answers. A request passes through the token step, the opening
 * of the connection and the capped read of the body, and the first failure ends it.
 * sendForWholeResponse hands back whatever status arrived, while sendForValidatedResponse adds the
 * status check on top. The helpers for JSON bodies and path segments hold no state and send
 * nothing.
 */
#include "gateway/GatewayWholeResponse.h"

#include "gateway/GatewayResponses.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QUrl>

namespace velmo::gateway {

// The parameters are taken by value because the coroutine keeps its own copies in its frame;
// references could dangle once the caller moves on during a co_await.
QCoro::Task<platform::Expected<GatewayWholeResponse, RequestFailure>> sendForWholeResponse(
    GatewayGenerationClient client, HttpRequest request, Authorization authorization,
    platform::CancelToken cancel, BodyKind kind) {
    std::optional<QByteArray> header;
    if (authorization == Authorization::bearerToken) {
        auto authorized = co_await authorizeRequest(client.tokenProvider());
        if (!authorized) {
            co_return platform::Unexpected(authorized.error());
        }
        header = authorized.value();
    }
    GatewayConnection connection{client.session(), client.baseURL(), client.limits(), cancel, header};
    auto opened = co_await openGatewayResponse(connection, request);
    if (!opened) {
        co_return platform::Unexpected(opened.error());
    }
    // Owned here until the end of the coroutine, since the body read works on a raw pointer to it
    // and the status and headers are read from it afterwards.
    std::unique_ptr<platform::NetworkTransfer> transfer = std::move(opened).value();
    // The cap depends on the status as well as the kind, so it can be chosen only after the
    // response has opened.
    auto body =
        co_await readWholeBody(transfer.get(), bodyCap(client.bodyCaps(), kind, httpStatus(*transfer)));
    if (!body) {
        co_return platform::Unexpected(body.error());
    }
    GatewayWholeResponse response{httpStatus(*transfer), std::move(body).value(), std::nullopt};
    // A transfer may have no reply, and rawHeader gives an empty array for a missing header;
    // testing first keeps an absent header apart from an empty one.
    if (QNetworkReply* reply = transfer->reply();
        reply && reply->hasRawHeader(QByteArrayLiteral("Content-Type"))) {
        response.contentType = reply->rawHeader(QByteArrayLiteral("Content-Type"));
    }
    co_return response;
}

QCoro::Task<platform::Expected<GatewayWholeResponse, RequestFailure>> sendForValidatedResponse(
    GatewayGenerationClient client, HttpRequest request, platform::CancelToken cancel, BodyKind kind) {
    auto response = co_await sendForWholeResponse(std::move(client), std::move(request),
                                                  Authorization::bearerToken, std::move(cancel), kind);
    if (!response) {
        co_return platform::Unexpected(response.error());
    }
    // The body has been read in full by now, so the refusal can carry the gateway's own message.
    if (const auto refusal = validateGatewayResponse(response->status, response->body)) {
        co_return platform::Unexpected(RequestFailure(*refusal));
    }
    co_return response;
}

platform::Expected<HttpRequest, RequestFailure> jsonHttpRequest(const QUrl& baseURL, const QByteArray& method,
                                                                const QString& path,
                                                                const QJsonObject& body) {
    auto json = encodeJsonBody(body);
    if (!json) {
        return platform::Unexpected(json.error());
    }
    HttpRequest request;
    request.method = method;
    request.url = gatewayURL(baseURL, path);
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    request.body = std::move(json).value();
    return request;
}

platform::Expected<QJsonObject, RequestFailure> jsonObjectOfBody(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Checked before the top level, because a failed parse also leaves no object. The text "{"
    // ends here with the parser's error, whereas "[1]" parses and ends below as invalidResponse.
    if (error.error != QJsonParseError::NoError) {
        return platform::Unexpected(RequestFailure::json(error.errorString()));
    }
    if (!document.isObject()) {
        return platform::Unexpected(RequestFailure(GenerationError::invalidResponse()));
    }
    return document.object();
}

std::optional<QString> pathSegment(const QString& identifier) {
    // Stays true for an empty identifier, as the loop never runs, so that case is refused together
    // with "." and "..".
    bool onlyDots = true;
    for (const QChar character : identifier) {
        if (character != QLatin1Char('.')) {
            onlyDots = false;
            break;
        }
    }
    if (onlyDots) {
        return std::nullopt;
    }
    // Percent-encoding yields ASCII, so the Latin-1 conversion loses nothing: "a/b" becomes
    // "a%2Fb", and "..a" passes unchanged.
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

}  // namespace velmo::gateway
