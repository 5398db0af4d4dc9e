// The download side of the library store: the queue, at most maxConcurrentDownloads transfers at once, the
// file writes off the GUI thread, and the cache kept down to the page shown.

#include "library/AudioLibraryStore.h"
#include "library/LibraryCacheNames.h"
#include "platform/BackgroundWork.h"
#include "platform/PrivateTemporaryFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace velmo::library {

namespace {

// Thread: a pool thread. Makes the asset folder and replaces the file in one step; returns its path. The
// private root is checked again, so a folder swapped for a link since the store chose its path is refused.
platform::Expected<QString, QString> writeCachedFile(const QString& assetFolder, const QString& name,
                                                     const QByteArray& data) {
    const auto root = platform::privateTemporaryFolder();
    if (!root) {
        return platform::Unexpected(root.error());
    }
    if (!assetFolder.startsWith(root.value() + u'/')) {
        return platform::Unexpected(
            QStringLiteral("The library cache is not inside the private temporary folder."));
    }
    if (!QDir().mkpath(assetFolder)) {
        return platform::Unexpected(
            QStringLiteral("The library cache folder %1 cannot be made.").arg(assetFolder));
    }
    const QString path = assetFolder + u'/' + name;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        return platform::Unexpected(file.errorString());
    }
    return path;
}

}  // namespace

void AudioLibraryStore::enqueueMissingDownloads() {
    // By index: a download that fails at once marks its row while this loop runs.
    for (qsizetype index = 0; index < rows_.size(); ++index) {
        const AudioLibraryRow& row = rows_[index];
        const QString& assetID = row.asset.assetID;
        if (row.localURL || row.isDownloading || row.downloadFailed || downloads_.contains(assetID) ||
            pendingDownloads_.contains(assetID)) {
            continue;
        }
        pendingDownloads_.append(assetID);
        pumpDownloads();
    }
}

void AudioLibraryStore::enqueueDownload(const QString& assetID) {
    if (downloads_.contains(assetID) || pendingDownloads_.contains(assetID)) {
        return;
    }
    pendingDownloads_.append(assetID);
    pumpDownloads();
}

void AudioLibraryStore::pumpDownloads() {
    while (downloads_.size() < maxConcurrentDownloads_ && !pendingDownloads_.isEmpty()) {
        startDownload(pendingDownloads_.takeFirst());
    }
}

void AudioLibraryStore::startDownload(const QString& assetID) {
    if (downloads_.contains(assetID)) {
        return;
    }
    const qsizetype index = rowIndex(assetID);
    if (index < 0) {
        return;
    }
    rows_[index].isDownloading = true;
    rows_[index].downloadFailed = false;
    const gateway::RemoteAsset asset = rows_[index].asset;
    emit rowsChanged(rows_);

    const auto folderName = libraryAssetFolderName(assetID);
    if (!folderName || cacheDirectory_.isEmpty()) {
        failDownload(assetID);
        return;
    }
    // Registered before the task starts: a client that answers at once finishes the download inside this
    // call, and must find it running.
    platform::CancelToken cancel;
    downloads_.insert(assetID, cancel);
    download(QPointer<AudioLibraryStore>(this), client_, asset, cacheDirectory_ + u'/' + *folderName, epoch_,
             cancel);
}

QCoro::Task<> AudioLibraryStore::download(QPointer<AudioLibraryStore> store,
                                          std::shared_ptr<const AudioLibraryClient> client,
                                          gateway::RemoteAsset asset, QString assetFolder, quint64 epoch,
                                          platform::CancelToken cancel) {
    const QString assetID = asset.assetID;
    QCoro::Task<platform::Expected<gateway::RemoteAssetAudio, gateway::RequestFailure>> request =
        client->downloadAsset(assetID, cancel);
    platform::Expected<gateway::RemoteAssetAudio, gateway::RequestFailure> audio = co_await request;
    if (!audio) {
        if (store && store->epoch_ == epoch) {
            store->failDownload(assetID);
        }
        co_return;
    }

    // Detached: once the write has begun, cancelling the download no longer stops it.
    const QString name = libraryCacheFileName(asset, audio->contentType);
    auto write = [assetFolder, name, data = audio->data] { return writeCachedFile(assetFolder, name, data); };
    QCoro::Task<platform::Expected<QString, QString>> writing =
        platform::runInBackground<platform::Expected<QString, QString>>(std::move(write));
    platform::Expected<QString, QString> written = co_await writing;

    if (store && store->epoch_ == epoch) {
        if (written) {
            store->finishDownload(assetID, QUrl::fromLocalFile(written.value()));
        } else {
            store->failDownload(assetID);
        }
        co_return;
    }
    // Nobody will use this file. The folder is left alone only when a download of a later epoch, or its
    // cached file, lives there now: the same asset on the next page must not lose its file to this one.
    if (written && !(store && store->usesAssetFolder(assetID))) {
        QDir(assetFolder).removeRecursively();
        if (!store) {
            // The store's own removal may have run before this write made the run folder again.
            QDir().rmdir(QFileInfo(assetFolder).absolutePath());
        }
    }
}

bool AudioLibraryStore::usesAssetFolder(const QString& assetID) const {
    return downloads_.contains(assetID) || cachedFiles_.contains(assetID);
}

void AudioLibraryStore::finishDownload(const QString& assetID, const QUrl& file) {
    downloads_.remove(assetID);
    cachedFiles_.insert(assetID, file);
    const qsizetype index = rowIndex(assetID);
    if (index >= 0) {
        rows_[index].localURL = file;
        rows_[index].isDownloading = false;
        rows_[index].downloadFailed = false;
        emit rowsChanged(rows_);
    }
    pumpDownloads();
}

void AudioLibraryStore::failDownload(const QString& assetID) {
    downloads_.remove(assetID);
    const qsizetype index = rowIndex(assetID);
    if (index >= 0) {
        rows_[index].isDownloading = false;
        rows_[index].downloadFailed = true;
        emit rowsChanged(rows_);
    }
    pumpDownloads();
}

void AudioLibraryStore::cancelDownloads() {
    const QMap<QString, platform::CancelToken> running = std::exchange(downloads_, {});
    pendingDownloads_.clear();
    for (const platform::CancelToken& cancel : running) {
        cancel.cancel();
    }
    bool changed = false;
    for (qsizetype index = 0; index < rows_.size(); ++index) {
        if (rows_[index].isDownloading) {
            rows_[index].isDownloading = false;
            changed = true;
        }
    }
    if (changed) {
        emit rowsChanged(rows_);
    }
}

void AudioLibraryStore::retryDownload(const QString& assetID) {
    const qsizetype index = rowIndex(assetID);
    if (index < 0 || rows_[index].localURL) {
        return;
    }
    if (rows_[index].downloadFailed) {
        rows_[index].downloadFailed = false;
        emit rowsChanged(rows_);
    }
    enqueueDownload(assetID);
}

void AudioLibraryStore::pruneCachedFiles(const QSet<QString>& keep) {
    for (auto entry = cachedFiles_.begin(); entry != cachedFiles_.end();) {
        if (keep.contains(entry.key())) {
            ++entry;
            continue;
        }
        // The asset folder goes with its file; a failed removal is forgotten all the same.
        QDir(QFileInfo(entry.value().toLocalFile()).absolutePath()).removeRecursively();
        entry = cachedFiles_.erase(entry);
    }
}

}  // namespace velmo::library
