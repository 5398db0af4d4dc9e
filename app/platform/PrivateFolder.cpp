/*
 * Creates the folder if needed, then judges whatever stands at the path by its type, owner and
 * mode.
 */
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace velmo::platform {

bool ensurePrivateFolder(const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).path())) {
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return false;
    }
    // Mode 0755 leaves 0055 under the mask, so chmod narrows it; 0700 leaves 0 and needs no call.
    return (info.st_mode & 0077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

}  // namespace velmo::platform
