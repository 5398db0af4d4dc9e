#include "local_studio/gateway/HttpServer.h"

#include "fakes/gateway/HttpStatus.h"
#include "fakes/gateway/TestCertificates.h"

#include <QJsonDocument>
#include <QSslSocket>

namespace velmo::local_studio {

using gateway::fake::HttpRequestReader;

HttpExchange::HttpExchange(RecordedRequest request, QSslSocket* socket)
    : request_(std::move(request)), socket_(socket) {}

bool HttpExchange::isOpen() const {
    return !ended_ && socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void HttpExchange::writeHead(int status, const QList<QPair<QByteArray, QByteArray>>& headers) {
    if (!isOpen()) {
        return;
    }
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + gateway::fake::reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    socket_->write(head);
}

void HttpExchange::respond(int status, const QByteArray& contentType, const QByteArray& body) {
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Length", QByteArray::number(body.size())}};
    if (!contentType.isEmpty()) {
        headers.prepend({"Content-Type", contentType});
    }
    writeHead(status, headers);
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
        socket_->flush();
    }
}

void HttpExchange::sendEvent(const QByteArray& name, const QJsonObject& data) {
    if (!isOpen()) {
        return;
    }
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
        socket_->disconnectFromHost();
    }
}

HttpServer::HttpServer(const gateway::fake::ConnectionLimits& limits) : counter_(limits) {
    gateway::fake::trustServedCertificate();
    server_.setSslConfiguration(gateway::fake::serverConfiguration());
    // A peer that never finishes its handshake is let go too, and the handshakes under way are capped.
    server_.setHandshakeTimeout(static_cast<int>(limits.requestTime.count()));
    server_.setMaxPendingConnections(static_cast<int>(limits.maxConnections));
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] { accept(); });
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        qFatal("local gateway cannot listen: %s", qPrintable(server_.errorString()));
    }
}

HttpServer::~HttpServer() {
    // The sockets' handlers point back here; cut them before the sockets go down with the server.
    server_.close();
    for (QSslSocket* socket : server_.findChildren<QSslSocket*>()) {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        delete socket;
    }
}

QUrl HttpServer::url() const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server_.serverPort()));
}

void HttpServer::route(const QByteArray& method, const QByteArray& path, ExchangeHandler handler,
                       qsizetype bodyLimit, bool prefix) {
    routes_.insert(method + ' ' + path, Route{std::move(handler), bodyLimit, prefix});
}

const HttpServer::Route* HttpServer::routeFor(const RecordedRequest& request) const {
    const auto exact = routes_.constFind(request.method + ' ' + request.path);
    if (exact != routes_.constEnd()) {
        return &*exact;
    }
    for (auto entry = routes_.constBegin(); entry != routes_.constEnd(); ++entry) {
        const QByteArray& key = entry.key();
        const QByteArray path = key.mid(key.indexOf(' ') + 1);
        if (entry->prefix && key.startsWith(request.method + ' ') && request.path.startsWith(path)) {
            return &*entry;
        }
    }
    return nullptr;
}

void HttpServer::accept() {
    while (server_.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
        if (!socket) {
            continue;
        }
        auto reader = std::make_shared<HttpRequestReader>(kHeadLimit, [this](const RecordedRequest& request) {
            const Route* found = routeFor(request);
            return found ? found->bodyLimit : kJsonBodyLimit;
        });
        const bool admitted = counter_.admit(socket, [socket, reader] {
            if (reader->state() == HttpRequestReader::State::reading) {
                QObject::disconnect(socket, &QSslSocket::readyRead, nullptr, nullptr);
                HttpExchange(reader->request(), socket)
                    .fail(408, QStringLiteral("invalid_request"),
                          QStringLiteral("The request did not arrive in time."));
            }
        });
        if (!admitted) {
            continue;
        }
        // What the peer sends is taken in slices no larger than a head, and not at all once a request is
        // complete: the socket stops reading until its buffer is drained.
        socket->setReadBufferSize(kHeadLimit);
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        const auto read = [this, socket, reader] {
            const HttpRequestReader::State state = reader->feed(socket->readAll());
            if (state == HttpRequestReader::State::reading) {
                return;
            }
            // One request per connection: whatever else arrives is not read.
            QObject::disconnect(socket, &QSslSocket::readyRead, nullptr, nullptr);
            auto exchange = std::make_shared<HttpExchange>(reader->request(), socket);
            switch (state) {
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
                default:
                    break;
            }
            if (const Route* found = routeFor(exchange->request())) {
                found->handler(exchange);
            } else {
                exchange->fail(404, QStringLiteral("not_found"), QStringLiteral("No such endpoint."));
            }
        };
        QObject::connect(socket, &QSslSocket::readyRead, socket, read);
    }
}

}  // namespace velmo::local_studio
