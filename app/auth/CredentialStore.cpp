#include "auth/CredentialStore.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace velmo::auth {

namespace {

constexpr qint64 largestCredential = 64 * 1024;

}  // namespace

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
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestCredential) {
        return std::nullopt;
    }
    const QByteArray credential = file.readAll().trimmed();
    if (credential.isEmpty()) {
        return std::nullopt;
    }
    return credential;
}

bool CredentialStore::write(const QByteArray& credential) const {
    if (!ensurePrivateFolder()) {
        return false;
    }
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Narrowed before the credential is written, so it is never readable by others, not even for a moment.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(credential);
    return file.commit();
}

void CredentialStore::remove() const {
    if (serviceName_.isEmpty()) {
        return;
    }
    QFile::remove(filePath());
}

}  // namespace velmo::auth
