#pragma once

// A generation gateway inside the test process: an HTTPS server on 127.0.0.1 that records every request
// (unless its limits say not to), and lets each peer cost it only so much (ConnectionLimits),
// answers from scripted responses (JSON, downloads, event streams split into chunks at chosen places,
// redirects), can hang before or after its answer, and counts the connections the client closed on it.
//
// Thread: the thread that made it (it answers from that thread's event loop). No Q_OBJECT: all signals go
// to lambdas.
// Routes are keyed by method and path, so later tests add the gateway's other endpoints with route().

#include "fakes/gateway/TestCertificates.h"
#include "local_studio/server/ConnectionLimits.h"
#include "local_studio/server/HttpRequestReader.h"
#include "local_studio/server/HttpStatus.h"
#include "local_studio/server/HttpsServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSslSocket>
#include <QUrl>

#include <functional>
#include <memory>

namespace velmo::gateway {

namespace fake {

using loopback::ConnectionLimits;
using loopback::HttpRequestReader;
using loopback::HttpsServer;
using loopback::RecordedRequest;

struct Response {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Body pieces, each written on its own with `pieceDelayMs` between them so the client reads them apart.
    QList<QByteArray> pieces;
    int pieceDelayMs = 15;
    // With a Content-Length the body is framed; without, it ends when the server closes the connection.
    bool contentLength = true;
    // Read the request, then answer nothing and keep the connection open.
    bool hangBeforeHead = false;
    // Answer, then keep the connection open without ending the body (only meaningful without Content-Length).
    bool hangAfterBody = false;
    // End with a reset instead of an orderly close.
    bool resetAfterBody = false;

    Response& header(const QByteArray& name, const QByteArray& value) {
        headers.append({name, value});
        return *this;
    }

    static Response json(int status, const QJsonObject& object) {
        return raw(status, QByteArrayLiteral("application/json"),
                   QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    static Response raw(int status, const QByteArray& contentType, const QByteArray& body) {
        Response response;
        response.status = status;
        if (!contentType.isEmpty()) {
            response.headers.append({QByteArrayLiteral("Content-Type"), contentType});
        }
        response.pieces = {body};
        return response;
    }
    // The body without a length, then the connection held open: an answer that never ends.
    static Response unending(int status, const QByteArray& contentType, const QByteArray& body) {
        Response response = raw(status, contentType, body);
        response.contentLength = false;
        response.hangAfterBody = true;
        return response;
    }
    // An event stream delivered in the given pieces; the connection closes after the last one.
    static Response eventStream(QList<QByteArray> pieces) {
        Response response;
        response.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/event-stream")});
        response.pieces = std::move(pieces);
        response.contentLength = false;
        return response;
    }
    static Response redirect(int status, const QByteArray& location) {
        Response response;
        response.status = status;
        response.headers.append({QByteArrayLiteral("Location"), location});
        return response;
    }
    static Response hang() {
        Response response;
        response.hangBeforeHead = true;
        return response;
    }
};

using Handler = std::function<Response(const RecordedRequest&)>;

class Gateway {
public:
    // A request head that grows past this without ending is refused; no client of these servers sends more
    // than a few hundred bytes of head.
    static constexpr qsizetype kHeadLimit = 64 * 1024;
    // Uploads in the tests are a few megabytes of WAV at most.
    static constexpr qsizetype kBodyLimit = 256 * 1024 * 1024;

    // What one server lets its peers cost it. The tests' defaults keep every request for the test to read.
    struct Limits {
        qsizetype bodyLimit = kBodyLimit;
        ConnectionLimits connections = {};
        // Whether requests() keeps every request received.
        bool keepsRequests = true;
    };

    // Presents the test identity, which this process then trusts.
    Gateway() : Gateway(trustedTestIdentity()) {}
    // Presents `identity`; whoever is to reach it must trust that.
    explicit Gateway(const loopback::ServerIdentity& identity);
    ~Gateway();

    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    quint16 port() const { return server_.serverPort(); }
    // "https://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString& path = QStringLiteral("/")) const {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path));
    }

    void setLimits(const Limits& limits);

    void route(const QByteArray& method, const QByteArray& path, Handler handler) {
        routes_.insert(method + ' ' + path, std::move(handler));
    }
    void route(const QByteArray& method, const QByteArray& path, Response response) {
        route(method, path, [response](const RecordedRequest&) { return response; });
    }

    const QList<RecordedRequest>& requests() const { return requests_; }
    // The requests to `path`, in the order they came.
    QList<RecordedRequest> requestsTo(const QByteArray& path) const;
    // Connections the client closed while this server still meant to write or was holding them open.
    int clientDisconnects() const { return clientDisconnects_; }
    int connections() const { return connections_; }
    // TLS handshakes begun, also those a client that does not trust the test authority then broke off: a
    // process outside the test still shows that it came here.
    int handshakes() const { return server_.handshakes(); }

private:
    struct Connection {
        QPointer<QSslSocket> socket;
        bool finishedByServer = false;
    };

    void admit(QSslSocket* socket);
    void answerRequest(QSslSocket* socket, const HttpRequestReader& reader);

    static Response refusedRequest(int status);

    void answer(const std::shared_ptr<Connection>& connection, const Response& response);

    void writePieces(const std::shared_ptr<Connection>& connection, const Response& response, qsizetype next);

    Limits limits_;
    QMap<QByteArray, Handler> routes_;
    QList<RecordedRequest> requests_;
    // The connections whose handshake ended, until they close.
    QHash<QSslSocket*, std::shared_ptr<Connection>> open_;
    int clientDisconnects_ = 0;
    int connections_ = 0;
    // Last, so it goes first: its sockets' handlers point at the rest.
    HttpsServer server_;
};

}  // namespace fake

}  // namespace velmo::gateway
