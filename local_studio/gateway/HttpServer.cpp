/*
 * Matches requests to registered handlers and writes the answers back over the socket. Once a head
 * has arrived, the constructor's callbacks look up its route for the body limit and the sign-in
 * rule; later answer() turns the reader's final state into an error reply or calls the route's
 * handler. The handler shares ownership of the exchange, so it can keep it and reply after
 * answer() has returned. Each exchange ends once: after close(), further writes are dropped.
 */
#include "local_studio/gateway/HttpServer.h"

#include "local_studio/server/HttpStatus.h"

#include <QJsonDocument>
#include <QSslSocket>

namespace velmo::local_studio {

using loopback::HttpRequestReader;

HttpExchange::HttpExchange(RecordedRequest request, QSslSocket* socket)
    : request_(std::move(request)), socket_(socket) {}

bool HttpExchange::isOpen() const {
    // The QPointer reads as null once the socket is deleted, so it is tested before state(); a
    // handler replying late depends on this.
    return !ended_ && socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void HttpExchange::writeHead(int status, const Headers& headers) {
    if (!isOpen()) {
        return;
    }
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + loopback::reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers) {
        head += name + ": " + value + "\r\n";
    }
    // The empty line ends the head. An event stream carries no Content-Length, so its client
    // learns where the body ends from the connection closing.
    head += "Connection: close\r\n\r\n";
    socket_->write(head);
}

void HttpExchange::respond(int status, const QByteArray& contentType, const QByteArray& body,
                           const Headers& extraHeaders) {
    Headers headers{{"Content-Length", QByteArray::number(body.size())}};
    if (!contentType.isEmpty()) {
        headers.prepend({"Content-Type", contentType});
    }
    headers.append(extraHeaders);
    writeHead(status, headers);
    // writeHead() returns silently when the connection is gone, so the socket is checked again
    // before it is dereferenced.
    if (isOpen()) {
        socket_->write(body);
    }
    close();
}

void HttpExchange::respondJson(int status, const QJsonObject& object) {
    respond(status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void HttpExchange::fail(int status, const QString& code, const QString& message) {
    respondJson(status,
                QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                  {QStringLiteral("message"), message}}}});
}

void HttpExchange::beginEventStream() {
    writeHead(200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
    if (isOpen()) {
        // Pushes the head out now, so the client sees the stream open even if the first event is
        // long in coming.
        socket_->flush();
    }
}

void HttpExchange::sendEvent(const QByteArray& name, const QJsonObject& data) {
    if (!isOpen()) {
        return;
    }
    // A line break would end the data field early; compact JSON contains none, since breaks inside
    // strings are escaped. The blank line completes the event: `event: done`, `data: {"n":1}`,
    // empty line.
    socket_->write("event: " + name + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) +
                   "\n\n");
    socket_->flush();
}

void HttpExchange::endStream() {
    close();
}

void HttpExchange::close() {
    if (ended_) {
        return;
    }
    ended_ = true;
    if (socket_) {
        // Qt first sends what is still queued and then disconnects, so a body written just before
        // close() is not cut off.
        socket_->disconnectFromHost();
    }
}

HttpServer::HttpServer(const loopback::ServerIdentity& identity, const loopback::ConnectionLimits& limits,
                       HeadCheck signedIn)
    : signedIn_(std::move(signedIn)),
      server_(identity, limits,
              {kHeadLimit,
               [this](const RecordedRequest& request) {
                   const Route* found = routeFor(request);
                   return found ? found->bodyLimit : kJsonBodyLimit;
               },
               [this](const RecordedRequest& request) {
                   const Route* found = routeFor(request);
                   // An unknown path is admitted here so that answer() can reply 404 instead of
                   // 401. The token check runs only for routes that require sign-in.
                   return !found || found->access == Access::anyone || signedIn_(request);
               }},
              [this](QSslSocket* socket, const HttpRequestReader& reader) { answer(socket, reader); }) {}

void HttpServer::route(const QByteArray& method, const QByteArray& path, ExchangeHandler handler,
                       qsizetype bodyLimit, bool prefix, Access access) {
    // The key is method, space, path, as in "GET /clips". Registering the same pair again replaces
    // the earlier route.
    routes_.insert(method + ' ' + path, Route{std::move(handler), bodyLimit, prefix, access});
}

const HttpServer::Route* HttpServer::routeFor(const RecordedRequest& request) const {
    const auto exact = routes_.constFind(request.method + ' ' + request.path);
    if (exact != routes_.constEnd()) {
        return &*exact;
    }
    // Prefix routes are tried only after an exact match fails, in key order. Where prefixes
    // overlap, the shorter sorts first and wins: "/a/" is taken before "/a/b/" for "/a/b/c".
    for (auto entry = routes_.constBegin(); entry != routes_.constEnd(); ++entry) {
        const QByteArray& key = entry.key();
        const QByteArray path = key.mid(key.indexOf(' ') + 1);
        if (entry->prefix && key.startsWith(request.method + ' ') && request.path.startsWith(path)) {
            return &*entry;
        }
    }
    return nullptr;
}

void HttpServer::answer(QSslSocket* socket, const HttpRequestReader& reader) {
    auto exchange = std::make_shared<HttpExchange>(reader.request(), socket);
    switch (reader.state()) {
        // Reaching this point while still reading means the request ran out of time.
        case HttpRequestReader::State::reading:
            exchange->fail(408, QStringLiteral("invalid_request"),
                           QStringLiteral("The request did not arrive in time."));
            return;
        case HttpRequestReader::State::headTooLarge:
            exchange->fail(431, QStringLiteral("invalid_request"),
                           QStringLiteral("The request head is too large."));
            return;
        case HttpRequestReader::State::bodyTooLarge:
            exchange->fail(413, QStringLiteral("invalid_request"),
                           QStringLiteral("The request body is too large."));
            return;
        case HttpRequestReader::State::malformed:
            exchange->fail(400, QStringLiteral("invalid_request"),
                           QStringLiteral("The request is malformed."));
            return;
        case HttpRequestReader::State::unauthorised:
            exchange->fail(401, QStringLiteral("unauthorized"),
                           QStringLiteral("Sign in to use the gateway."));
            return;
        case HttpRequestReader::State::complete:
            break;
    }
    if (const Route* found = routeFor(exchange->request())) {
        found->handler(exchange);
    } else {
        exchange->fail(404, QStringLiteral("not_found"), QStringLiteral("No such endpoint."));
    }
}

}  // namespace velmo::local_studio
