#include "platform/PrivateTemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace velmo::platform {

namespace {

QString reasonFor(const QString& path, int error) {
    return QStringLiteral("The private temporary folder %1 is not usable: %2")
        .arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

// The folders this process uses, each open and share-locked for the rest of the process's life: the lock is
// what tells a starting process that the folder's files are still someone's.
struct HeldFolders {
    std::mutex mutex;
    QHash<QString, int> descriptors;
};

HeldFolders& heldFolders() {
    static HeldFolders held;
    return held;
}

// The folder's open, share-locked descriptor; -1 when it cannot be opened. Caller holds the mutex.
int holdShared(HeldFolders& held, const QString& path) {
    if (const auto found = held.descriptors.constFind(path); found != held.descriptors.constEnd()) {
        return *found;
    }
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    // Waits only while a starting process removes what ended runs left, which takes a moment.
    while (::flock(descriptor, LOCK_SH) != 0 && errno == EINTR) {
    }
    held.descriptors.insert(path, descriptor);
    return descriptor;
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
    HeldFolders& held = heldFolders();
    const std::lock_guard lock(held.mutex);
    if (holdShared(held, path) < 0) {
        return Unexpected(reasonFor(path, errno));
    }
    return path;
}

Expected<int, QString> removeLeftoverTemporaryFiles() {
    const auto folder = privateTemporaryFolder();
    if (!folder) {
        return Unexpected(folder.error());
    }
    HeldFolders& held = heldFolders();
    const std::lock_guard lock(held.mutex);
    const int descriptor = holdShared(held, folder.value());
    // Turning the shared lock into an exclusive one succeeds only when no other process holds the folder.
    // A refused turn may drop the shared lock, so it is taken again either way before returning.
    const bool alone = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    int removed = 0;
    if (alone) {
        QDir directory(folder.value());
        const auto entries =
            directory.entryInfoList({QStringLiteral("korvandel-*")}, QDir::Files | QDir::Dirs | QDir::Hidden |
                                                                         QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            // Only clip files and the folders of caches and stems: a socket or anything else stays.
            const bool gone = entry.isSymLink() || entry.isFile() ? QFile::remove(entry.filePath())
                              : entry.isDir()                     ? QDir(entry.filePath()).removeRecursively()
                                                                  : false;
            removed += gone ? 1 : 0;
        }
    }
    while (::flock(descriptor, LOCK_SH) != 0 && errno == EINTR) {
    }
    return removed;
}

bool removeEmptyTemporaryFolders() {
    const QString path = QDir::tempPath() + QStringLiteral("/korvandel-") + QString::number(::getuid());
    HeldFolders& held = heldFolders();
    const std::lock_guard lock(held.mutex);
    const auto found = held.descriptors.constFind(path);
    if (found == held.descriptors.constEnd()) {
        return false;
    }
    const int descriptor = *found;
    // As at the start: only a process alone with the folder may take anything away.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    QDir directory(path);
    for (const QFileInfo& entry : directory.entryInfoList({QStringLiteral("korvandel-*")},
                                                          QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // Emptied caches and stem folders, deepest first; a folder with anything in it stays.
        if (entry.isSymLink()) {
            continue;
        }
        for (const QFileInfo& inner :
             QDir(entry.filePath()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            directory.rmdir(inner.filePath());
        }
        directory.rmdir(entry.filePath());
    }
    const bool gone = directory.rmdir(path);
    if (gone) {
        ::close(descriptor);
        held.descriptors.remove(path);
    } else {
        while (::flock(descriptor, LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    return gone;
}

}  // namespace velmo::platform
