// The fake gateway's server: accepting connections, reading each request, answering it from its route.

#include "fakes/gateway/FakeGateway.h"

#include <QTimer>

namespace velmo::gateway::fake {

// The body limit is read through a lambda when the server asks for it, so a change of limits_ is
// enough there, while the connection limits are handed over and setLimits must pass them on.
// Reading limits_ in this list relies on its being declared before server_.
Gateway::Gateway(const loopback::ServerIdentity& identity)
    : server_(
          identity, limits_.connections,
          {kHeadLimit, [this](const RecordedRequest&) { return limits_.bodyLimit; }, {}},
          [this](QSslSocket* socket, const HttpRequestReader& reader) { answerRequest(socket, reader); }) {
    server_.onEncrypted([this](QSslSocket* socket) { admit(socket); });
}

Gateway::~Gateway() = default;

void Gateway::setLimits(const Limits& limits) {
    limits_ = limits;
    server_.setLimits(limits_.connections);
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

void Gateway::admit(QSslSocket* socket) {
    ++connections_;
    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    open_.insert(socket, connection);
    // A close counts as the client's unless finishedByServer was set before it, so an answer left
    // hanging that the client gives up on is counted. Removing the entry drops the map's share of
    // the connection.
    QObject::connect(socket, &QSslSocket::disconnected, socket, [this, socket, connection] {
        if (!connection->finishedByServer) {
            ++clientDisconnects_;
        }
        open_.remove(socket);
    });
}

void Gateway::answerRequest(QSslSocket* socket, const HttpRequestReader& reader) {
    const std::shared_ptr<Connection> connection = open_.value(socket);
    if (!connection) {
        return;
    }
    const HttpRequestReader::State state = reader.state();
    // A request handed over while still being read has run out of time, hence 408.
    if (state == HttpRequestReader::State::reading) {
        answer(connection, refusedRequest(408));
        return;
    }
    if (state != HttpRequestReader::State::complete) {
        answer(connection, refusedRequest(refusalStatus(state)));
        return;
    }
    const RecordedRequest& request = reader.request();
    if (limits_.keepsRequests) {
        requests_.append(request);
    }

    // The key has to be built as in route(): method, one space, path, such as "GET /".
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
    // The connection stays in open_ with finishedByServer false, so a client that gives up adds to
    // clientDisconnects_.
    if (response.hangBeforeHead) {
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      loopback::reasonPhrase(response.status) + "\r\n";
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
    // The QPointer turns null once the socket is deleted, which can happen between two pieces.
    if (!connection->socket) {
        return;
    }
    if (next < response.pieces.size()) {
        connection->socket->write(response.pieces[next]);
        connection->socket->flush();
        // With the socket as context, its deletion cancels the remaining pieces. The lambda holds
        // its own copy of the response, since the caller's is gone by then. The delay follows the
        // last piece too: two pieces 15 ms apart are written at about 0 and 15 ms, and the close
        // comes at about 30.
        QTimer::singleShot(response.pieceDelayMs, connection->socket, [this, connection, response, next] {
            writePieces(connection, response, next + 1);
        });
        return;
    }
    if (response.hangAfterBody) {
        return;
    }
    // Set before closing, since abort() can emit disconnected at once, and the handler from admit
    // would then count a client disconnect.
    connection->finishedByServer = true;
    if (response.resetAfterBody) {
        connection->socket->abort();
    } else {
        connection->socket->disconnectFromHost();
    }
}

}  // namespace velmo::gateway::fake
