#include "entry/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <unistd.h>

namespace velmo::entry {

namespace {

constexpr int handOverTimeoutMs = 2'000;
// A launch hands over a few URLs at most; anything longer is not one of ours.
constexpr qint64 largestMessage = 64 * 1024;

}  // namespace

QString SingleInstance::socketName(const QString& bundleIdentifier) {
    // Hashed, so an identifier with unusual characters still makes a valid socket name.
    const QByteArray digest =
        QCryptographicHash::hash(bundleIdentifier.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("korvandel-%1-%2").arg(QString::fromLatin1(digest)).arg(::getuid());
}

SingleInstance::SingleInstance(const QString& bundleIdentifier, QObject* parent)
    : QObject(parent), name_(socketName(bundleIdentifier)) {
    // Only this user may connect.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readChannelFinished, this,
                    [this, socket] { readMessage(socket); });
            connect(socket, &QLocalSocket::readyRead, this, [socket] {
                if (socket->bytesAvailable() > largestMessage) {
                    socket->abort();
                }
            });
        }
    });
}

bool SingleInstance::claim(const QStringList& urls) {
    QLocalSocket first;
    first.connectToServer(name_);
    if (first.waitForConnected(handOverTimeoutMs)) {
        first.write(urls.join(QLatin1Char('\n')).toUtf8() + '\n');
        first.waitForBytesWritten(handOverTimeoutMs);
        first.disconnectFromServer();
        return false;
    }
    // Nobody answers: a name left by a process that ended is stale.
    QLocalServer::removeServer(name_);
    return server_.listen(name_);
}

void SingleInstance::readMessage(QLocalSocket* socket) {
    const QByteArray message = socket->readAll();
    QStringList urls;
    for (const QByteArray& line : message.split('\n')) {
        if (!line.isEmpty()) {
            urls.append(QString::fromUtf8(line));
        }
    }
    emit activationRequested(urls);
}

}  // namespace velmo::entry
