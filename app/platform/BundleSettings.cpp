/*
 * Reads the settings file through a single descriptor, checks it step by step, and keeps the
 * parsed object behind a mutex. Reading touches no shared state and happens before
 * loadBundleSettings takes the lock, so slow file access does not hold up a lookup in settings
 * already kept. bundleSetting loads on first use. A failed load is kept as an empty object, which
 * counts as loaded, so later lookups find nothing rather than trying the file again.
 */
#include "platform/BundleSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace velmo::platform {

namespace {

// Far above what the few keys need; a larger file is not ours.
constexpr qint64 kLargestSettingsFile = 64 * 1024;

struct KeptSettings {
    std::mutex mutex;
    std::optional<QJsonObject> settings;  // none until loaded
};

KeptSettings& kept() {
    static KeptSettings instance;
    return instance;
}

QString problem(const QString& path, const QString& cause) {
    return QStringLiteral("the bundle settings file %1 %2").arg(path, cause);
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString bundleSettingsPath() {
    const QString path = qEnvironmentVariable("VELMO_INFO_JSON");
    return path.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/Info.json") : path;
}

Expected<QJsonObject, QString> readBundleSettings(const QString& path) {
    // Non-blocking, so opening a pipe does not wait for a writer; the type is checked on what was opened.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        // Saved at once, because building the message may overwrite errno.
        const int error = errno;
        return Unexpected(problem(path, error == ENOENT
                                            ? QStringLiteral("is missing")
                                            : QStringLiteral("cannot be opened: ") + systemError(error)));
    }
    QFile file;
    // Once this succeeds, the QFile closes the descriptor on every later return; when it fails,
    // the descriptor is still ours to close.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return Unexpected(problem(path, QStringLiteral("cannot be opened: ") + file.errorString()));
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        return Unexpected(problem(path, QStringLiteral("cannot be examined: ") + systemError(errno)));
    }
    if (!S_ISREG(info.st_mode)) {
        return Unexpected(problem(path, QStringLiteral("is not a regular file")));
    }
    // At most one byte more than allowed is read, so a file that grows meanwhile is still refused.
    const QByteArray content = file.read(kLargestSettingsFile + 1);
    // 65,536 bytes pass and 65,537 are refused. The size from fstat catches a file already too
    // large, the bytes read one that grew after it.
    if (info.st_size > kLargestSettingsFile || content.size() > kLargestSettingsFile) {
        return Unexpected(problem(path, QStringLiteral("is larger than 64 KB")));
    }
    if (file.error() != QFileDevice::NoError) {
        return Unexpected(problem(path, QStringLiteral("cannot be read: ") + file.errorString()));
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return Unexpected(problem(path, QStringLiteral("is not JSON (%1 at byte %2)")
                                            .arg(parseError.errorString())
                                            .arg(parseError.offset)));
    }
    // An array parses without error too, so the top level needs its own check.
    if (!document.isObject()) {
        return Unexpected(problem(path, QStringLiteral("must hold a JSON object")));
    }
    return document.object();
}

Expected<Success, QString> loadBundleSettings() {
    auto read = readBundleSettings(bundleSettingsPath());
    KeptSettings& settings = kept();
    const std::lock_guard lock(settings.mutex);
    // Replaces the old settings even on failure, so values from an earlier load do not linger.
    settings.settings = read ? read.value() : QJsonObject();
    if (!read) {
        return Unexpected(std::move(read).error());
    }
    return Success{};
}

std::optional<QJsonValue> bundleSetting(const QString& key) {
    KeptSettings& settings = kept();
    {
        const std::lock_guard lock(settings.mutex);
        if (settings.settings) {
            const auto found = settings.settings->constFind(key);
            return found == settings.settings->constEnd() ? std::nullopt : std::optional<QJsonValue>(*found);
        }
    }
    // The lock was released with the block above, since loadBundleSettings takes the same
    // non-recursive mutex. The load fills the optional whether or not it succeeds, so the repeated
    // call finds it set and goes no deeper. Two threads may both load here; the later result
    // stands.
    loadBundleSettings();
    return bundleSetting(key);
}

}  // namespace velmo::platform
