#pragma once

// A generation gateway inside the test process: an HTTPS server on 127.0.0.1 that records every request,
// answers from scripted responses (JSON, downloads, event streams split into chunks at chosen places,
// redirects), can hang before or after its answer, and counts the connections the client closed on it.
//
// Header-only, no Q_OBJECT: all signals go to lambdas.
// Routes are keyed by method and path, so later tests add the gateway's other endpoints with route().

#include "fakes/gateway/HttpRequestReader.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace velmo::gateway {

namespace fake {

inline QString fixturePath(const QString& name) {
    return QStringLiteral(VELMO_APP_FAKES_DIR "/gateway/certificates/") + name;
}

inline QByteArray readFixture(const QString& name) {
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing test fixture %s", qPrintable(name));
    }
    return file.readAll();
}

// Makes the client trust the test certificate authority, for this process only. Production code trusts the
// system's authorities and nothing else.
inline void trustTestCertificateAuthority() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(
        QSslCertificate::fromData(readFixture(QStringLiteral("ca.pem")), QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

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

inline QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

class Gateway {
public:
    // A request head that grows past this without ending is refused; no client of these servers sends more
    // than a few hundred bytes of head.
    static constexpr qsizetype kHeadLimit = 64 * 1024;
    // Uploads in the tests are a few megabytes of WAV at most.
    static constexpr qsizetype kBodyLimit = 256 * 1024 * 1024;

    Gateway() {
        trustTestCertificateAuthority();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(
            QSslCertificate(readFixture(QStringLiteral("server.pem")), QSsl::Pem));
        configuration.setPrivateKey(QSslKey(readFixture(QStringLiteral("server.key")), QSsl::Rsa, QSsl::Pem));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(configuration);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] { accept(); });
        QObject::connect(&server_, &QSslServer::startedEncryptionHandshake, &server_,
                         [this](QSslSocket*) { ++handshakes_; });
        if (!server_.listen(QHostAddress::LocalHost, 0)) {
            qFatal("fake gateway cannot listen: %s", qPrintable(server_.errorString()));
        }
    }

    ~Gateway() {
        // The sockets' handlers point back here; cut them before the sockets go down with the server.
        server_.close();
        for (QSslSocket* socket : server_.findChildren<QSslSocket*>()) {
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
            socket->abort();
            delete socket;
        }
    }

    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    quint16 port() const { return server_.serverPort(); }
    // "https://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString& path = QStringLiteral("/")) const {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path));
    }

    void route(const QByteArray& method, const QByteArray& path, Handler handler) {
        routes_.insert(method + ' ' + path, std::move(handler));
    }
    void route(const QByteArray& method, const QByteArray& path, Response response) {
        route(method, path, [response](const RecordedRequest&) { return response; });
    }

    const QList<RecordedRequest>& requests() const { return requests_; }
    // The requests to `path`, in the order they came.
    QList<RecordedRequest> requestsTo(const QByteArray& path) const {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : requests_) {
            if (request.path == path) {
                found.append(request);
            }
        }
        return found;
    }
    // Connections the client closed while this server still meant to write or was holding them open.
    int clientDisconnects() const { return clientDisconnects_; }
    int connections() const { return connections_; }
    // TLS handshakes begun, also those a client that does not trust the test authority then broke off: a
    // process outside the test still shows that it came here.
    int handshakes() const { return handshakes_; }

private:
    struct Connection {
        QPointer<QSslSocket> socket;
        HttpRequestReader reader{kHeadLimit, [](const RecordedRequest&) { return kBodyLimit; }};
        bool answering = false;
        bool finishedByServer = false;
    };

    void accept() {
        while (server_.hasPendingConnections()) {
            auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
            if (!socket) {
                continue;
            }
            ++connections_;
            auto connection = std::make_shared<Connection>();
            connection->socket = socket;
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

    void readFrom(const std::shared_ptr<Connection>& connection) {
        if (!connection->socket || connection->answering) {
            return;
        }
        const HttpRequestReader::State state = connection->reader.feed(connection->socket->readAll());
        if (state == HttpRequestReader::State::reading) {
            return;
        }
        if (state != HttpRequestReader::State::complete) {
            connection->answering = true;
            answer(connection, refusedRequest(state));
            return;
        }
        const RecordedRequest& request = connection->reader.request();
        connection->answering = true;
        requests_.append(request);

        const auto found = routes_.constFind(request.method + ' ' + request.path);
        const Response response =
            found != routes_.constEnd()
                ? (*found)(request)
                : Response::json(
                      404, QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"),
                                                                              QStringLiteral("no route")}}}});
        answer(connection, response);
    }

    static Response refusedRequest(HttpRequestReader::State state) {
        const int status = state == HttpRequestReader::State::headTooLarge   ? 431
                           : state == HttpRequestReader::State::bodyTooLarge ? 413
                                                                             : 400;
        return Response::json(
            status, QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"),
                                                                       QStringLiteral("request refused")}}}});
    }

    void answer(const std::shared_ptr<Connection>& connection, const Response& response) {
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

    void writePieces(const std::shared_ptr<Connection>& connection, const Response& response,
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

    QSslServer server_;
    QMap<QByteArray, Handler> routes_;
    QList<RecordedRequest> requests_;
    int clientDisconnects_ = 0;
    int connections_ = 0;
    int handshakes_ = 0;
};

}  // namespace fake

}  // namespace velmo::gateway
