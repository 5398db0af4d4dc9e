#include "local_studio/server/HttpsServer.h"

#include "local_studio/server/PeerUser.h"

#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <memory>

namespace velmo::loopback {
namespace {

// One connection's reading and whether its owner has had it.
struct Exchange {
    explicit Exchange(const HttpsServer::Reading& reading)
        : reader(reading.headLimit, reading.bodyLimit, reading.admits) {}
    HttpRequestReader reader;
    bool handedOver = false;
};

void dropNow(QSslSocket* socket) {
    socket->abort();
    socket->deleteLater();
}

}  // namespace

QSslConfiguration presenting(const ServerIdentity& identity) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

HttpsServer::HttpsServer(const ServerIdentity& identity, ConnectionLimits limits, Reading reading,
                         RequestHandler handler)
    : configuration_(presenting(identity)),
      counter_(limits, ::geteuid()),
      reading_(std::move(reading)),
      handler_(std::move(handler)) {
    // Room for a burst of connections between two turns of the event loop, so a flood of them does not make
    // the kernel drop the owner's (a dropped connection is tried again only a second later).
    setListenBacklogSize(1024);
    if (!listen(QHostAddress::LocalHost, 0)) {
        qFatal("loopback HTTPS server cannot listen: %s", qPrintable(errorString()));
    }
}

HttpsServer::~HttpsServer() {
    // The sockets' handlers point back here; cut them before the sockets go down with the server.
    close();
    for (QSslSocket* socket : findChildren<QSslSocket*>()) {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        delete socket;
    }
}

QUrl HttpsServer::url() const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(serverPort()));
}

void HttpsServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const auto user =
        peerUser(socket->peerAddress(), socket->peerPort(), socket->localAddress(), socket->localPort());
    if (!counter_.admit(socket, user)) {
        dropNow(socket);
        return;
    }
    const ConnectionLimits& limits = counter_.limits();
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A handshake that fails leaves the socket connected but useless.
    QObject::connect(socket, &QSslSocket::errorOccurred, socket, [socket] {
        if (!socket->isEncrypted()) {
            dropNow(socket);
        }
    });
    QTimer::singleShot(limits.handshakeTime, socket, [socket] {
        if (!socket->isEncrypted()) {
            dropNow(socket);
        }
    });
    auto exchange = std::make_shared<Exchange>(reading_);
    QTimer::singleShot(limits.requestTime, socket, [this, socket, exchange] {
        if (!socket->isEncrypted()) {
            dropNow(socket);
        } else if (!exchange->handedOver) {
            exchange->handedOver = true;
            QObject::disconnect(socket, &QSslSocket::readyRead, nullptr, nullptr);
            handler_(socket, exchange->reader);
        }
    });
    QObject::connect(socket, &QSslSocket::encrypted, socket, [this, socket, exchange] {
        if (encrypted_) {
            encrypted_(socket);
        }
        // What the peer sends is taken in slices no larger than a head, and not at all once a request is
        // complete: the socket stops reading until its buffer is drained.
        socket->setReadBufferSize(reading_.headLimit);
        const auto read = [this, socket, exchange] {
            if (exchange->handedOver ||
                exchange->reader.feed(socket->readAll()) == HttpRequestReader::State::reading) {
                return;
            }
            // One request per connection: whatever else arrives is not read.
            exchange->handedOver = true;
            QObject::disconnect(socket, &QSslSocket::readyRead, nullptr, nullptr);
            handler_(socket, exchange->reader);
        };
        QObject::connect(socket, &QSslSocket::readyRead, socket, read);
        read();
    });
    socket->setSslConfiguration(configuration_);
    ++handshakes_;
    socket->startServerEncryption();
}

}  // namespace velmo::loopback
