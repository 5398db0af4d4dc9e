#include "auth/CredentialStore.h"

#include "platform/PrivateFolder.h"

#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace velmo::auth {

namespace {

// Reads a regular file of at most `limit` bytes, never through a symbolic link; none otherwise.
std::optional<QByteArray> readRegularFile(const QString& path, qsizetype limit) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit) {
        return std::nullopt;
    }
    // The file may have grown since fstat: one byte more than the limit is enough to tell.
    QByteArray content = file.read(limit + 1);
    if (content.size() > limit) {
        return std::nullopt;
    }
    return content;
}

}  // namespace

bool CredentialStore::isUsable(const QByteArray& credential) {
    if (credential.isEmpty() || credential.size() > largestCredential) {
        return false;
    }
    for (const char byte : credential) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x20 || value == 0x7f) {
            return false;
        }
    }
    return true;
}

CredentialStore::CredentialStore(QString serviceName) : serviceName_(std::move(serviceName)) {}

QString CredentialStore::folderPath() const {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           serviceName_ + QStringLiteral("/credentials");
}

QString CredentialStore::filePath() const {
    return folderPath() + QStringLiteral("/client-credential");
}

bool CredentialStore::ensurePrivateFolder() const {
    // An empty or path-like service name would put the credential somewhere it was not meant to go.
    if (serviceName_.isEmpty() || serviceName_.contains(QLatin1Char('/')) || serviceName_.startsWith('.')) {
        return false;
    }
    return platform::ensurePrivateFolder(folderPath());
}

std::optional<QByteArray> CredentialStore::read() const {
    if (!ensurePrivateFolder()) {
        return std::nullopt;
    }
    // A line break at the end (an editor's, a shell's) is not part of the credential.
    const auto content = readRegularFile(filePath(), largestCredential + 2);
    if (!content) {
        return std::nullopt;
    }
    QByteArray credential = *content;
    while (credential.endsWith('\n') || credential.endsWith('\r')) {
        credential.chop(1);
    }
    if (!isUsable(credential)) {
        return std::nullopt;
    }
    return credential;
}

bool CredentialStore::write(const QByteArray& credential) const {
    if (!isUsable(credential) || !ensurePrivateFolder()) {
        return false;
    }
    // The saved file would follow a link in the file's place to its target: the link goes first, and the new
    // file takes its name.
    const QByteArray path = QFile::encodeName(filePath());
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode) && ::unlink(path.constData()) != 0) {
        return false;
    }
    QSaveFile file(filePath());
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Narrowed before the credential is written, so it is never readable by others, not even for a moment.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(credential);
    return file.commit();
}

bool CredentialStore::remove() const {
    if (serviceName_.isEmpty()) {
        return true;
    }
    const QByteArray path = QFile::encodeName(filePath());
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

}  // namespace velmo::auth
