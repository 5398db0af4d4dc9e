/*
 * Keeps secrets in files closed to group and others: a stored one is reused only while it is well
 * formed and still private, and otherwise a fresh one replaces it through an atomic write.
 */
#include "local_studio/auth/OwnerOnlyFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <array>

namespace velmo::local_studio {

QString ownerSecret(const QString& path) {
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{64}$"));
    QFile stored(path);
    if (stored.open(QIODevice::ReadOnly)) {
        // Reading at most 128 bytes leaves room for the 64 hex digits and a trailing newline,
        // which is trimmed before the match.
        const QString secret = QString::fromLatin1(stored.read(128)).trimmed();
        // One that others could have read is a secret no more.
        if (form.match(secret).hasMatch() && readableByOwnerOnly(stored)) {
            return secret;
        }
    }
    // Eight 32-bit words make 32 bytes and so 64 hex digits, the length the pattern asks for on
    // the next read.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray secret = QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toHex();
    return writeOwnerOnly(path, secret) ? QString::fromLatin1(secret) : QString();
}

bool readableByOwnerOnly(const QFile& file) {
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    return !(file.permissions() & others);
}

bool makeOwnerOnlyFolder(const QString& path) {
    return QDir().mkpath(path) &&
           QFile::setPermissions(path,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool writeOwnerOnly(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Permissions are narrowed before the first byte goes in, and a failure at any step skips the
    // commit, so `path` keeps its old content.
    return file.open(QIODevice::WriteOnly) &&
           file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace velmo::local_studio
