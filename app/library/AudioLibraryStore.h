#pragma once

// The model behind the audio library screen. It lists the user's earlier generations on the gateway one page
// at a time, downloads the listed assets into a cache folder of this run (a few at a time, in row order),
// keeps that cache down to the page shown, toggles stars and copies cached files for the mixer.
//
// Every operation runs on the GUI thread and returns at once; results arrive later through the published
// values. Asynchronous work carries the epoch in which it started: `loadPage` and `suspendActivity` begin a
// new epoch, and a result of an ended epoch changes nothing (a download's file is deleted then).
//
// The cache lies in the private temporary folder: "korvandel-library/<run UUID>/<asset folder>/<file>", with
// the asset folder named by the asset id percent-encoded as one path component. The run folder is removed
// when the store goes away.

#include "library/AudioLibraryClient.h"
#include "library/AudioLibraryRow.h"
#include "platform/CancelToken.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velmo::library {

class AudioLibraryStore final : public QObject {
    Q_OBJECT

public:
    // The studio shell's values: ten assets a page, three downloads at once.
    static constexpr qint64 kDefaultPageSize = 10;
    static constexpr qint64 kDefaultMaxConcurrentDownloads = 3;

    // A page size or download limit below 1 counts as 1. The cache folder is chosen here and made by the
    // first download.
    explicit AudioLibraryStore(std::shared_ptr<const AudioLibraryClient> client,
                               qint64 pageSize = kDefaultPageSize,
                               qint64 maxConcurrentDownloads = kDefaultMaxConcurrentDownloads,
                               QObject* parent = nullptr);
    // Removes the run's cache folder in the background. Work in flight runs to its end and finds the store
    // gone: its results are dropped and a download's file is deleted.
    ~AudioLibraryStore() override;

    // Thread: the GUI thread, for everything below.

    // Published values.
    const QList<AudioLibraryRow>& rows() const { return rows_; }
    qint64 page() const { return page_; }
    qint64 total() const { return total_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }

    qint64 pageSize() const { return pageSize_; }
    qint64 maxConcurrentDownloads() const { return maxConcurrentDownloads_; }
    // The run's cache folder; empty when the private temporary folder is not usable (every download fails).
    const QString& cacheDirectory() const { return cacheDirectory_; }
    quint64 epoch() const { return epoch_; }
    // Set by the screen when it starts its first listing; never cleared.
    bool hasLoaded() const { return hasLoaded_; }
    void setHasLoaded(bool loaded) { hasLoaded_ = loaded || hasLoaded_; }

    // Downloads running, the queue waiting for a slot, and the cached files by asset id.
    qsizetype runningDownloadCount() const { return downloads_.size(); }
    const QStringList& pendingDownloads() const { return pendingDownloads_; }
    const QMap<QString, QUrl>& cachedFiles() const { return cachedFiles_; }

    // Derived values.
    qint64 pageCount() const;
    bool canLoadPreviousPage() const { return page_ > 1 && !isLoading_; }
    bool canLoadNextPage() const { return page_ < pageCount() && !isLoading_; }
    bool showsEmptyState() const { return total_ == 0 && !isLoading_ && !errorMessage_; }
    // "11–20 of 45", or "0 of 0" while nothing is listed.
    QString rangeLabel() const;

    // Lists a page (from 1; a lower number is ignored). Work of the previous epoch is abandoned: the listing
    // in flight and every download are cancelled; the rows stay until the new page arrives. An empty page
    // past the end is answered by listing the last page.
    void loadPage(qint64 page);
    // Abandons all work in flight and stops loading; rows, page, total and error stay.
    void suspendActivity();
    // The screen appeared. Until a page has been shown once, it asks for page 1 again, so a first listing
    // abandoned when the screen went away (or one that failed) is not left as an empty library.
    void activated();
    // Whether any listing has ever been applied.
    bool hasAppliedPage() const { return hasAppliedPage_; }

    // Queues a download for every row without a cached file that is not failed, running or queued.
    void enqueueMissingDownloads();
    // Queues the row's download again, unless the row is cached or gone.
    void retryDownload(const QString& assetID);
    // Flips the row's star at once and sends it to the gateway; a refusal puts back the state it started
    // from.
    void toggleStar(const QString& assetID);
    // A copy of the asset's cached file, "korvandel-<UUID>.<extension>" in the private temporary folder, that
    // belongs to the caller; none when the asset is not cached or the copy fails.
    std::optional<QUrl> copyCachedAssetToTemporaryFile(const QString& assetID) const;

signals:
    void rowsChanged(const QList<AudioLibraryRow>& rows);
    void pageChanged(qint64 page);
    void totalChanged(qint64 total);
    void isLoadingChanged(bool isLoading);
    void errorMessageChanged(const std::optional<QString>& message);

private:
    static QCoro::Task<> listPage(QPointer<AudioLibraryStore> store,
                                  std::shared_ptr<const AudioLibraryClient> client, qint64 page,
                                  qint64 pageSize, quint64 epoch, platform::CancelToken cancel);
    static QCoro::Task<> download(QPointer<AudioLibraryStore> store,
                                  std::shared_ptr<const AudioLibraryClient> client,
                                  gateway::RemoteAsset asset, QString assetFolder, quint64 epoch,
                                  platform::CancelToken cancel);
    static QCoro::Task<> sendStar(QPointer<AudioLibraryStore> store,
                                  std::shared_ptr<const AudioLibraryClient> client, QString assetID,
                                  bool starred, bool previous);

    void startListing(qint64 page);
    void applyPage(qint64 reportedTotal, const QList<gateway::RemoteAsset>& assets, qint64 page);
    void failListing(const QString& message);

    void enqueueDownload(const QString& assetID);
    void pumpDownloads();
    void startDownload(const QString& assetID);
    void finishDownload(const QString& assetID, const QUrl& file);
    void failDownload(const QString& assetID);
    void cancelDownloads();
    void pruneCachedFiles(const QSet<QString>& keep);
    // Whether a late download may delete its asset folder: only when nothing of the current epoch uses it.
    bool usesAssetFolder(const QString& assetID) const;

    // The first row of the asset, or −1.
    qsizetype rowIndex(const QString& assetID) const;
    void setRows(QList<AudioLibraryRow> rows);
    void setPage(qint64 page);
    void setTotal(qint64 total);
    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);

    std::shared_ptr<const AudioLibraryClient> client_;
    qint64 pageSize_;
    qint64 maxConcurrentDownloads_;
    QString cacheDirectory_;

    QList<AudioLibraryRow> rows_;
    qint64 page_ = 1;
    bool hasAppliedPage_ = false;
    qint64 total_ = 0;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;

    quint64 epoch_ = 0;
    bool hasLoaded_ = false;
    // The listing started last, to cancel it.
    std::optional<platform::CancelToken> pageTask_;
    // Listings made in a row to correct a page past the end; bounded so that a gateway whose totals keep
    // changing cannot keep the store listing forever.
    int pageCorrections_ = 0;
    QMap<QString, platform::CancelToken> downloads_;
    QStringList pendingDownloads_;
    QMap<QString, QUrl> cachedFiles_;
};

}  // namespace velmo::library
