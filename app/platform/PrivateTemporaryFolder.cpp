#include "platform/PrivateTemporaryFolder.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace velmo::platform {

namespace {

QString reasonFor(const QString& path, int error) {
    return QStringLiteral("The private temporary folder %1 is not usable: %2")
        .arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace

Expected<QString, QString> privateTemporaryFolder() {
    const QString path = QDir::tempPath() + QStringLiteral("/korvandel-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(path);

    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return Unexpected(reasonFor(path, errno));
    }
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        return Unexpected(reasonFor(path, errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        return Unexpected(reasonFor(path, ENOTDIR));
    }
    if (info.st_uid != ::getuid()) {
        return Unexpected(reasonFor(path, EPERM));
    }
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        return Unexpected(reasonFor(path, errno));
    }
    return path;
}

}  // namespace velmo::platform
