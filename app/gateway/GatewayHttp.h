#pragma once

// What every gateway request shares: the process-wide network session, URLs below the base URL, authorisation
// with the bearer token, and sending with time-outs, cancellation and redirects.
//
// The token goes only to the gateway's own origin (scheme, host and port of the base URL): a request or
// redirect to any other origin is sent without it, and a redirect never goes from https to http.

#include "gateway/GenerationTokenProvider.h"
#include "gateway/RequestFailure.h"
#include "platform/CancelToken.h"
#include "platform/Expected.h"
#include "platform/NetworkTransfer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velmo::gateway {

// Thread: the GUI thread. The one network session of all gateway clients, created on first use and owned by
// the application object.
QNetworkAccessManager* gatewayNetworkSession();

// `path` (already percent-encoded where needed) appended to the base URL's path as a path; the base URL's
// query is kept.
QUrl gatewayURL(const QUrl& baseURL, const QString& path);

// Same scheme, host and port (default ports filled in).
bool isSameOrigin(const QUrl& first, const QUrl& second);

// The "Authorization" header value for a token: none for no token; `authentication` for a token that is blank
// after trimming white space and line breaks, or that holds control characters (they could end the header
// early); otherwise "Bearer " and the token exactly as given.
platform::Expected<std::optional<QByteArray>, GenerationError> authorizationForToken(
    const std::optional<QString>& token);

// Asks the provider once and turns its answer into the header value; a provider failure that is not a
// GenerationError becomes `authentication`.
QCoro::Task<platform::Expected<std::optional<QByteArray>, RequestFailure>> authorizeRequest(
    std::shared_ptr<GenerationTokenProvider> provider);

// Encodes a request body compactly. Numbers JSON cannot hold (NaN, infinities) fail instead of being written
// as something the gateway would misread.
platform::Expected<QByteArray, RequestFailure> encodeJsonBody(const QJsonObject& body);

struct HttpRequest {
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// The most a body read whole may hold. A larger answer fails as `invalidResponse` as soon as it is known to
// be larger, from its "Content-Length" or from what has arrived, so a faulty or hostile server can fill
// neither memory nor, for audio that is saved afterwards, the disk.
struct BodyCaps {
    // The audio of a successful answer: a finished generation, a library asset, a separated stem.
    qint64 audio = qint64(256) * 1024 * 1024;
    // Everything else read whole: JSON answers and the bodies of error answers.
    qint64 message = qint64(1) * 1024 * 1024;
};

enum class BodyKind { message, audio };

// The cap for a body expected to be of `kind`: an answer outside 200–299 (or without a status) carries an
// error, so its body is a message whatever was asked for.
qint64 bodyCap(const BodyCaps& caps, BodyKind kind, std::optional<int> status);

// Everything one request needs besides itself.
struct GatewayConnection {
    QPointer<QNetworkAccessManager> session;
    // The origin that may receive the token.
    QUrl baseURL;
    platform::TransferLimits limits;
    platform::CancelToken cancel;
    // Sent only to the base URL's origin.
    std::optional<QByteArray> authorization;
};

// Sends the request and follows redirects (at most 10). Resolves once the final response's status line has
// arrived, or the transfer has ended. Fails with the transport's error, a time-out or a cancellation; a
// response without an HTTP status is `invalidResponse`.
QCoro::Task<platform::Expected<std::unique_ptr<platform::NetworkTransfer>, RequestFailure>>
openGatewayResponse(GatewayConnection connection, HttpRequest request);

// Reads the rest of the body into memory; a body of more than `cap` bytes fails as `invalidResponse` and ends
// the transfer's reading there.
QCoro::Task<platform::Expected<QByteArray, RequestFailure>> readWholeBody(platform::NetworkTransfer* transfer,
                                                                          qint64 cap);

// The HTTP status of the response, if it has one.
std::optional<int> httpStatus(const platform::NetworkTransfer& transfer);

// The failure of a transfer that did not complete.
RequestFailure failureOf(const platform::NetworkTransfer& transfer);

}  // namespace velmo::gateway
