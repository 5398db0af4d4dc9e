#include "platform/PrivateTemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

namespace velmo::platform {

namespace {

QString reasonFor(const QString& path, int error) {
    return QStringLiteral("The private temporary folder %1 is not usable: %2")
        .arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

// 0 when `path` is a real directory (not a link) of this user that only this user can enter; else why not.
int ownPrivateDirectory(const QByteArray& path, bool narrow) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        return errno;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ENOTDIR;
    }
    if (info.st_uid != ::getuid()) {
        return EPERM;
    }
    if ((info.st_mode & 0077) != 0 && (!narrow || ::chmod(path.constData(), 0700) != 0)) {
        return narrow ? errno : EPERM;
    }
    return 0;
}

// Makes `path` unless it is there, then checks it as above, narrowing wider permissions to 0700.
int makeOrCheck(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    return ownPrivateDirectory(native, true);
}

// The session's runtime folder for this user ($XDG_RUNTIME_DIR) when it is one as above: nobody else can
// make anything in it, so its folder's name can be fixed.
std::optional<QString> runtimeFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !runtime.startsWith('/') || ownPrivateDirectory(runtime, false) != 0) {
        return std::nullopt;
    }
    return QFile::decodeName(runtime) + QStringLiteral("/korvandel");
}

QString randomPrefix() {
    return QStringLiteral("korvandel-%1-").arg(::getuid());
}

// The first of this user's folders "korvandel-<uid>-…" in the shared temporary folder `base` that passes the
// checks; anyone may make a folder of such a name there, and one that is not ours is passed over.
std::optional<QString> firstOwnFolder(const QString& base) {
    const QStringList names = QDir(base).entryList(
        {randomPrefix() + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString path = base + u'/' + name;
        if (ownPrivateDirectory(QFile::encodeName(path), true) == 0) {
            return path;
        }
    }
    return std::nullopt;
}

// The folders this process uses, each open and share-locked for the rest of the process's life: the lock is
// what tells a starting process that the folder's files are still someone's.
struct HeldFolders {
    std::mutex mutex;
    QHash<QString, int> descriptors;
    // The folder chosen in each shared temporary folder, so later calls need not look again.
    QHash<QString, QString> chosen;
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

namespace {

// The folder in the shared temporary folder `base`: the one chosen before while it passes the checks, else
// the first of ours there, else a new one of a random name. Caller holds the mutex.
Expected<QString, QString> sharedTemporaryFolder(HeldFolders& held, const QString& base) {
    if (const auto chosen = held.chosen.constFind(base); chosen != held.chosen.constEnd()) {
        if (makeOrCheck(*chosen) == 0) {
            return *chosen;
        }
        held.chosen.remove(base);
    }
    std::optional<QString> found = firstOwnFolder(base);
    if (!found) {
        QByteArray pattern = QFile::encodeName(base + u'/' + randomPrefix() + QStringLiteral("XXXXXX"));
        if (::mkdtemp(pattern.data()) == nullptr) {
            return Unexpected(reasonFor(base + u'/' + randomPrefix() + u'…', errno));
        }
        // Another process of ours may have made one at the same moment: both go on with the first.
        const QString made = QFile::decodeName(pattern);
        found = firstOwnFolder(base);
        if (found != made) {
            ::rmdir(pattern.constData());
        }
        if (!found) {
            return Unexpected(reasonFor(made, ENOENT));
        }
    }
    held.chosen.insert(base, *found);
    return *found;
}

}  // namespace

Expected<QString, QString> privateTemporaryFolder() {
    HeldFolders& held = heldFolders();
    const std::lock_guard lock(held.mutex);
    QString path;
    if (const auto runtime = runtimeFolder(); runtime && makeOrCheck(*runtime) == 0) {
        path = *runtime;
    } else {
        auto shared = sharedTemporaryFolder(held, QDir::tempPath());
        if (!shared) {
            return Unexpected(shared.error());
        }
        path = shared.value();
    }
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
    HeldFolders& held = heldFolders();
    const std::lock_guard lock(held.mutex);
    // The folder this process used, if it used one; none is made here.
    const auto runtime = runtimeFolder();
    const QString path =
        runtime && held.descriptors.contains(*runtime) ? *runtime : held.chosen.value(QDir::tempPath());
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
