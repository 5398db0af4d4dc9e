#pragma once

// The HTTPS server skeleton under the local stand-ins and the tests' fake servers: it listens on 127.0.0.1,
// presents the identity its owner gives it, takes each TCP connection itself and starts the TLS handshake on
// it, and hands its owner one request per connection, read within bounds (HttpRequestReader), or the
// connection's time-out. It never stops accepting: every connection counts against the limits from the moment
// it is accepted, handshake included, one past them is closed at once, a handshake that does not end within
// its time is broken off, and a connection closed at any point gives its place back. The user of each peer is
// read from the socket tables, so other users' connections get only their share (ConnectionLimits) and the
// owner's go on being served.
//
// Thread: the thread that made it (everything runs from its event loop). No Q_OBJECT: it only overrides.

#include "local_studio/server/ConnectionLimits.h"
#include "local_studio/server/HttpRequestReader.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>

#include <functional>

class QSslSocket;

namespace velmo::loopback {

// A certificate for 127.0.0.1 and its private key: what a server presents.
struct ServerIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// A server's TLS configuration that presents `identity` and asks no certificate of the client.
QSslConfiguration presenting(const ServerIdentity& identity);

class HttpsServer : public QTcpServer {
public:
    // How each request is read: the head's limit, the body's limit for a head, and the check a head must
    // pass.
    struct Reading {
        qsizetype headLimit = 64 * 1024;
        HttpRequestReader::BodyLimit bodyLimit;
        HttpRequestReader::HeadCheck admits;
    };
    // Called once for each connection whose handshake ended: with the reader done (complete or refused), or
    // still reading when the request time passed. The socket stays open for the answer; it is deleted once
    // it disconnects.
    using RequestHandler = std::function<void(QSslSocket* socket, const HttpRequestReader& reader)>;

    // Presents `identity` (see presenting()); whoever is to reach it must trust that certificate.
    HttpsServer(const ServerIdentity& identity, ConnectionLimits limits, Reading reading,
                RequestHandler handler);
    ~HttpsServer() override;

    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // For the connections accepted from now on.
    void setLimits(const ConnectionLimits& limits) { counter_.setLimits(limits); }
    void setBodyLimit(HttpRequestReader::BodyLimit bodyLimit) { reading_.bodyLimit = std::move(bodyLimit); }
    // Runs when a connection's handshake has ended, before its request is read.
    void onEncrypted(std::function<void(QSslSocket*)> encrypted) { encrypted_ = std::move(encrypted); }

    // "https://127.0.0.1:<port>/".
    QUrl url() const;
    // Connections held now, handshakes included.
    qsizetype openConnections() const { return counter_.open(); }
    // TLS handshakes begun, also those the peer then broke off.
    int handshakes() const { return handshakes_; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void startReading(QSslSocket* socket);

    QSslConfiguration configuration_;
    ConnectionCounter counter_;
    Reading reading_;
    RequestHandler handler_;
    std::function<void(QSslSocket*)> encrypted_;
    int handshakes_ = 0;
};

}  // namespace velmo::loopback
