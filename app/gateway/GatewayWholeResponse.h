#pragma once

// Requests that read one complete response: the library, credits, capabilities, stars, stem separation and
// the reference upload. None of them streams; every body is read whole into memory.

#include "gateway/GatewayGenerationClient.h"
#include "gateway/GatewayHttp.h"
#include "gateway/RequestFailure.h"
#include "platform/CancelToken.h"
#include "platform/Expected.h"

#include <QByteArray>
#include <QJsonObject>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmo::gateway {

struct GatewayWholeResponse {
    // None when the response was not an HTTP response.
    std::optional<int> status;
    QByteArray body;
    // The "Content-Type" header, absent when the response had none.
    std::optional<QByteArray> contentType;
};

enum class Authorization { bearerToken, none };

// Thread: the GUI thread. Sends the request (authorised with the client's token provider first, unless
// `authorization` is none; a failing or blank token sends nothing) and reads the whole response, a body of
// `kind` within the client's caps. Fails only with the transport's, the time-out's or the cancellation's
// failure, the token's, or `invalidResponse` for a body over its cap.
QCoro::Task<platform::Expected<GatewayWholeResponse, RequestFailure>> sendForWholeResponse(
    GatewayGenerationClient client, HttpRequest request, Authorization authorization,
    platform::CancelToken cancel, BodyKind kind = BodyKind::message);

// As sendForWholeResponse, then a response outside 200–299, or one that is not HTTP, fails with the
// GenerationError its status and body map to.
QCoro::Task<platform::Expected<GatewayWholeResponse, RequestFailure>> sendForValidatedResponse(
    GatewayGenerationClient client, HttpRequest request, platform::CancelToken cancel,
    BodyKind kind = BodyKind::message);

// A JSON request body with "Content-Type: application/json" (no "Accept" header).
platform::Expected<HttpRequest, RequestFailure> jsonHttpRequest(const QUrl& baseURL, const QByteArray& method,
                                                                const QString& path, const QJsonObject& body);

// The body as a JSON object: text that is not JSON fails with the JSON reader's own error, any other top
// level with `invalidResponse`.
platform::Expected<QJsonObject, RequestFailure> jsonObjectOfBody(const QByteArray& body);

// A server-supplied identifier as exactly one path segment: every character outside the unreserved set is
// percent-encoded, so "/", "?", "#" or "%" cannot reach another path. None for an empty identifier or one
// made of dots alone, which would name the folder itself or its parent.
std::optional<QString> pathSegment(const QString& identifier);

}  // namespace velmo::gateway
