#include "entry/SingleInstance.h"

#include "platform/PrivateTemporaryFolder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmo::entry {

namespace {

constexpr int handOverTimeoutMs = 2'000;
// A launch hands over a few URLs at most; anything longer is not one of ours.
constexpr qint64 largestMessage = 64 * 1024;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// What stands at a path instead of a socket, in words.
QString kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a pipe");
    }
    if (S_ISLNK(mode)) {
        return QStringLiteral("a symbolic link");
    }
    if (S_ISREG(mode)) {
        return QStringLiteral("a file");
    }
    return QStringLiteral("a device");
}

// $XDG_RUNTIME_DIR when it is set and private to this user (as the desktop makes it); none otherwise.
std::optional<QString> privateRuntimeFolder() {
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat info {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &info) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0) {
        return std::nullopt;
    }
    return folder;
}

}  // namespace

std::optional<uid_t> SingleInstance::peerUserOf(qintptr socketDescriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) !=
            0 ||
        length != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
}

QString SingleInstance::socketName(const QString& bundleIdentifier) {
    // Hashed, so an identifier with unusual characters still makes a valid, short socket name.
    const QByteArray digest =
        QCryptographicHash::hash(bundleIdentifier.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("korvandel-%1.socket").arg(QString::fromLatin1(digest));
}

platform::Expected<QString, QString> SingleInstance::socketFolder() {
    if (auto runtime = privateRuntimeFolder()) {
        return *runtime;
    }
    return platform::privateTemporaryFolder();
}

SingleInstance::SingleInstance(const QString& bundleIdentifier, QObject* parent, PeerUserReader peerUser)
    : QObject(parent), name_(socketName(bundleIdentifier)), peerUser_(std::move(peerUser)) {
    // Only this user may connect; each connection is checked again, whatever the socket file allows.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!isOwnUser(socket->socketDescriptor())) {
                socket->abort();
                continue;
            }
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

bool SingleInstance::isOwnUser(qintptr socketDescriptor) const {
    const std::optional<uid_t> peer = peerUser_(socketDescriptor);
    return peer && *peer == ::getuid();
}

bool SingleInstance::claim(const QStringList& urls) {
    const auto folder = socketFolder();
    if (!folder) {
        unreachableReason_ = folder.error();
        return true;
    }
    return claimAt(folder.value() + QLatin1Char('/') + name_, urls);
}

bool SingleInstance::claimAt(const QString& path, const QStringList& urls) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0) {
        // Whatever stands there is left as it is: it is not ours to remove.
        if (!S_ISSOCK(info.st_mode)) {
            unreachableReason_ = QStringLiteral("%1 is %2, not a socket").arg(path, kindOf(info.st_mode));
            return true;
        }
        if (info.st_uid != ::getuid()) {
            unreachableReason_ = QStringLiteral("%1 belongs to another user").arg(path);
            return true;
        }
        const HandOver handed = sendTo(path, urls);
        if (handed == HandOver::taken) {
            return false;
        }
        if (handed == HandOver::anotherUser) {
            unreachableReason_ = QStringLiteral("%1 is answered by another user's process").arg(path);
            return true;
        }
        // Nobody answers: a socket left by a process of ours that ended is stale.
        if (::unlink(native.constData()) != 0 && errno != ENOENT) {
            unreachableReason_ =
                QStringLiteral("the stale socket %1 cannot be removed: %2").arg(path, systemError(errno));
            return true;
        }
    } else if (errno != ENOENT) {
        unreachableReason_ = QStringLiteral("%1 cannot be examined: %2").arg(path, systemError(errno));
        return true;
    }
    if (!server_.listen(path)) {
        unreachableReason_ = QStringLiteral("%1 cannot be listened on: %2").arg(path, server_.errorString());
    }
    return true;
}

SingleInstance::HandOver SingleInstance::sendTo(const QString& path, const std::optional<QStringList>& urls) {
    QLocalSocket first;
    first.connectToServer(path);
    if (!first.waitForConnected(handOverTimeoutMs)) {
        return HandOver::nobodyAnswers;
    }
    if (!isOwnUser(first.socketDescriptor())) {
        first.abort();
        return HandOver::anotherUser;
    }
    if (urls) {
        first.write(urls->join(QLatin1Char('\n')).toUtf8() + '\n');
        first.waitForBytesWritten(handOverTimeoutMs);
    }
    first.disconnectFromServer();
    return HandOver::taken;
}

std::optional<QString> SingleInstance::ownSocketPath() const {
    const auto folder = socketFolder();
    if (!folder) {
        return std::nullopt;
    }
    const QString path = folder.value() + QLatin1Char('/') + name_;
    struct stat info {};
    // Only a socket of this user's is asked; anything else there is the first start's to report.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
        info.st_uid != ::getuid()) {
        return std::nullopt;
    }
    return path;
}

bool SingleInstance::handOver(const QStringList& urls) {
    const auto path = ownSocketPath();
    return path && sendTo(*path, urls) == HandOver::taken;
}

bool SingleInstance::isAnswered() {
    const auto path = ownSocketPath();
    return path && sendTo(*path, std::nullopt) == HandOver::taken;
}

void SingleInstance::readMessage(QLocalSocket* socket) {
    const QByteArray message = socket->readAll();
    // A hand-over ends with a line feed (an empty one asks only for the window); a connection that ended
    // before sending one asked for nothing.
    if (!message.endsWith('\n')) {
        return;
    }
    QStringList urls;
    for (const QByteArray& line : message.split('\n')) {
        if (!line.isEmpty()) {
            urls.append(QString::fromUtf8(line));
        }
    }
    emit activationRequested(urls);
}

}  // namespace velmo::entry
