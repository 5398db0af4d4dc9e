// The fake gateway's server: accepting connections, reading each request, answering it from its route.

#include "fakes/gateway/FakeGateway.h"

#include <QHostAddress>
#include <QTimer>

namespace velmo::gateway::fake {

Gateway::Gateway() {
    trustServedCertificate();
    server_.setSslConfiguration(serverConfiguration());
    applyLimits();
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] { accept(); });
    QObject::connect(&server_, &QSslServer::startedEncryptionHandshake, &server_,
                     [this](QSslSocket*) { ++handshakes_; });
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        qFatal("fake gateway cannot listen: %s", qPrintable(server_.errorString()));
    }
}

Gateway::~Gateway() {
    // The sockets' handlers point back here; cut them before the sockets go down with the server.
    server_.close();
    for (QSslSocket* socket : server_.findChildren<QSslSocket*>()) {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        delete socket;
    }
}

void Gateway::setLimits(const Limits& limits) {
    limits_ = limits;
    applyLimits();
}

void Gateway::applyLimits() {
    counter_.setLimits(limits_.connections);
    // A peer that never finishes its handshake is let go too, and the handshakes under way are capped.
    server_.setHandshakeTimeout(static_cast<int>(limits_.connections.requestTime.count()));
    server_.setMaxPendingConnections(static_cast<int>(limits_.connections.maxConnections));
}

QList<RecordedRequest> Gateway::requestsTo(const QByteArray& path) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : requests_) {
        if (request.path == path) {
            found.append(request);
        }
    }
    return found;
}

void Gateway::accept() {
    while (server_.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
        if (!socket) {
            continue;
        }
        auto connection = std::make_shared<Connection>(limits_.bodyLimit);
        connection->socket = socket;
        const bool admitted = counter_.admit(socket, [this, connection] {
            if (connection->socket && !connection->answering) {
                connection->answering = true;
                answer(connection, refusedRequest(408));
            }
        });
        if (!admitted) {
            continue;
        }
        ++connections_;
        QObject::connect(socket, &QSslSocket::readyRead, socket,
                         [this, connection] { readFrom(connection); });
        QObject::connect(socket, &QSslSocket::disconnected, socket, [this, connection] {
            if (!connection->finishedByServer) {
                ++clientDisconnects_;
            }
            connection->socket->deleteLater();
        });
        readFrom(connection);
    }
}

void Gateway::readFrom(const std::shared_ptr<Connection>& connection) {
    if (!connection->socket || connection->answering) {
        return;
    }
    const HttpRequestReader::State state = connection->reader.feed(connection->socket->readAll());
    if (state == HttpRequestReader::State::reading) {
        return;
    }
    if (state != HttpRequestReader::State::complete) {
        connection->answering = true;
        answer(connection, refusedRequest(refusalStatus(state)));
        return;
    }
    const RecordedRequest& request = connection->reader.request();
    connection->answering = true;
    if (limits_.keepsRequests) {
        requests_.append(request);
    }

    const auto found = routes_.constFind(request.method + ' ' + request.path);
    const Response response =
        found != routes_.constEnd()
            ? (*found)(request)
            : Response::json(
                  404, QJsonObject{{QStringLiteral("error"),
                                    QJsonObject{{QStringLiteral("message"), QStringLiteral("no route")}}}});
    answer(connection, response);
}

Response Gateway::refusedRequest(int status) {
    return Response::json(
        status, QJsonObject{{QStringLiteral("error"),
                             QJsonObject{{QStringLiteral("message"), QStringLiteral("request refused")}}}});
}

void Gateway::answer(const std::shared_ptr<Connection>& connection, const Response& response) {
    if (response.hangBeforeHead) {
        return;
    }
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
    }
    if (response.contentLength) {
        qsizetype length = 0;
        for (const QByteArray& piece : response.pieces) {
            length += piece.size();
        }
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    connection->socket->write(head);
    connection->socket->flush();
    writePieces(connection, response, 0);
}

void Gateway::writePieces(const std::shared_ptr<Connection>& connection, const Response& response,
                          qsizetype next) {
    if (!connection->socket) {
        return;
    }
    if (next < response.pieces.size()) {
        connection->socket->write(response.pieces[next]);
        connection->socket->flush();
        QTimer::singleShot(response.pieceDelayMs, connection->socket, [this, connection, response, next] {
            writePieces(connection, response, next + 1);
        });
        return;
    }
    if (response.hangAfterBody) {
        return;
    }
    connection->finishedByServer = true;
    if (response.resetAfterBody) {
        connection->socket->abort();
    } else {
        connection->socket->disconnectFromHost();
    }
}

}  // namespace velmo::gateway::fake
