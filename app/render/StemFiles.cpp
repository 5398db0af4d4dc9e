/*
 * Builds the path a new stem is written to and deletes that path again. Making it works down one
 * level at a time: the temporary folder, the shared stems folder, which may already exist, then a
 * UUID folder, which may not. The first level that fails ends the call with its reason, and on
 * success the URL names a file that has not been created yet. Removal depends on the same
 * two-level layout, because it recognises a stem by the name of its grandparent folder.
 */
#include "render/StemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include "platform/PrivateTemporaryFolder.h"

namespace velmo::render {

namespace {

const QString kStemsFolderName = QStringLiteral("korvandel-stems");

// Creates one folder level; an existing real directory counts as made when `mustBeNew` is false.
platform::Expected<platform::Success, TrackRenderFailure> makeFolder(const QString& path, bool mustBeNew) {
    const QByteArray native = QFile::encodeName(path);
    int error = 0;
    if (::mkdir(native.constData(), 0700) != 0) {
        // Saved at once, because later calls may overwrite errno before the message is built.
        error = errno;
        struct stat info {};
        if (error == EEXIST && !mustBeNew) {
            // lstat does not follow links, so a symbolic link with this name, even one to a
            // directory, is refused as ENOTDIR.
            if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
                return platform::Success{};
            }
            error = ENOTDIR;
        }
        return platform::Unexpected(
            TrackRenderFailure::fileSystem(QStringLiteral("Couldn't create the folder %1: %2")
                                               .arg(path, QString::fromLocal8Bit(std::strerror(error)))));
    }
    return platform::Success{};
}

}  // namespace

platform::Expected<QUrl, TrackRenderFailure> makeStemOutputURL(const QString& fileName) {
    const auto root = platform::privateTemporaryFolder();
    if (!root) {
        return platform::Unexpected(TrackRenderFailure::fileSystem(root.error()));
    }
    const QString stems = *root + QLatin1Char('/') + kStemsFolderName;
    if (auto made = makeFolder(stems, false); !made) {
        return platform::Unexpected(made.error());
    }
    const QString folder =
        stems + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (auto made = makeFolder(folder, true); !made) {
        return platform::Unexpected(made.error());
    }
    return QUrl::fromLocalFile(folder + QLatin1Char('/') + fileName);
}

void removeStem(const QUrl& fileURL) {
    if (!fileURL.isLocalFile()) {
        return;
    }
    const QFileInfo file(fileURL.toLocalFile());
    QFile::remove(file.filePath());
    // For ".../korvandel-stems/<UUID>/a.wav" this is the UUID folder, whose parent has the
    // matching name. A file lying directly in "korvandel-stems" fails the test, so the shared
    // folder stays.
    const QDir folder = file.absoluteDir();
    // Only a stem's own folder goes with it; a file that lies anywhere else never takes its folder along.
    if (QFileInfo(folder.absolutePath()).dir().dirName() == kStemsFolderName) {
        QDir(folder).removeRecursively();
    }
}

}  // namespace velmo::render
