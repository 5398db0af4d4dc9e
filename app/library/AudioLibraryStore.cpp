#include "library/AudioLibraryStore.h"

#include "platform/BackgroundWork.h"
#include "platform/PrivateTemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo::library {

namespace {

// Enough to follow a library that shrank while it was paged; more would only follow a gateway whose totals
// contradict its pages.
constexpr int kMaximumPageCorrections = 3;

qint64 saturatingProduct(qint64 first, qint64 second) {
    qint64 product = 0;
    if (__builtin_mul_overflow(first, second, &product)) {
        return (first < 0) != (second < 0) ? std::numeric_limits<qint64>::min()
                                           : std::numeric_limits<qint64>::max();
    }
    return product;
}

QString upperCaseUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

AudioLibraryStore::AudioLibraryStore(std::shared_ptr<const AudioLibraryClient> client, qint64 pageSize,
                                     qint64 maxConcurrentDownloads, QObject* parent)
    : QObject(parent),
      client_(std::move(client)),
      pageSize_(std::max<qint64>(pageSize, 1)),
      maxConcurrentDownloads_(std::max<qint64>(maxConcurrentDownloads, 1)) {
    // Only the private root is made here (it is shared by every temporary file); the run's own folder waits
    // for the first download.
    if (const auto root = platform::privateTemporaryFolder()) {
        cacheDirectory_ = root.value() + QStringLiteral("/korvandel-library/") + upperCaseUuid();
    }
}

AudioLibraryStore::~AudioLibraryStore() {
    if (cacheDirectory_.isEmpty()) {
        return;
    }
    const QString folder = cacheDirectory_;
    platform::startOnThreadPool([folder] { QDir(folder).removeRecursively(); });
}

qint64 AudioLibraryStore::pageCount() const {
    const double pages = std::ceil(static_cast<double>(total_) / static_cast<double>(pageSize_));
    if (!(pages > 1.0)) {
        return 1;
    }
    // 2^63 itself does not fit.
    if (pages >= 9223372036854775807.0) {
        return std::numeric_limits<qint64>::max();
    }
    return static_cast<qint64>(pages);
}

QString AudioLibraryStore::rangeLabel() const {
    if (total_ < 1) {
        return QStringLiteral("0 of 0");
    }
    const qint64 first = saturatingProduct(page_ - 1, pageSize_) + 1;
    const qint64 last = std::min(total_, saturatingProduct(page_, pageSize_));
    return QStringLiteral("%1\u2013%2 of %3").arg(first).arg(last).arg(total_);
}

void AudioLibraryStore::loadPage(qint64 page) {
    if (page < 1) {
        return;
    }
    pageCorrections_ = 0;
    startListing(page);
}

void AudioLibraryStore::startListing(qint64 page) {
    ++epoch_;
    // The epoch is new before anything is cancelled, so a listing or download that ends inside its
    // cancellation already finds itself outdated.
    if (pageTask_) {
        pageTask_->cancel();
    }
    cancelDownloads();
    setLoading(true);
    setErrorMessage(std::nullopt);
    platform::CancelToken cancel;
    pageTask_ = cancel;
    listPage(QPointer<AudioLibraryStore>(this), client_, page, pageSize_, epoch_, cancel);
}

QCoro::Task<> AudioLibraryStore::listPage(QPointer<AudioLibraryStore> store,
                                          std::shared_ptr<const AudioLibraryClient> client, qint64 page,
                                          qint64 pageSize, quint64 epoch, platform::CancelToken cancel) {
    QCoro::Task<platform::Expected<gateway::RemoteAssetPage, gateway::RequestFailure>> request =
        client->listAssets(page, pageSize, cancel);
    platform::Expected<gateway::RemoteAssetPage, gateway::RequestFailure> result = co_await request;
    if (!store || store->epoch_ != epoch) {
        co_return;
    }
    if (!result) {
        store->failListing(result.error().description());
        co_return;
    }
    // The gateway's page number and size are not used: the page shown is the one asked for.
    store->applyPage(result->total, result->assets, page);
}

void AudioLibraryStore::failListing(const QString& message) {
    setLoading(false);
    setErrorMessage(message);
}

void AudioLibraryStore::applyPage(qint64 reportedTotal, const QList<gateway::RemoteAsset>& assets,
                                  qint64 page) {
    hasAppliedPage_ = true;
    setTotal(reportedTotal);
    setPage(page);
    setLoading(false);

    // A page past the end (assets were deleted elsewhere) comes back empty: show the last page instead. The
    // rows and the cache stay as they are until that listing arrives.
    const qint64 lastPage = pageCount();
    if (assets.isEmpty() && total_ > 0 && page != lastPage && pageCorrections_ < kMaximumPageCorrections) {
        ++pageCorrections_;
        startListing(lastPage);
        return;
    }

    QList<AudioLibraryRow> rows;
    QSet<QString> keep;
    rows.reserve(assets.size());
    for (const gateway::RemoteAsset& asset : assets) {
        AudioLibraryRow row;
        row.asset = asset;
        // A cached file is all that carries over; a failure mark is cleared by every listing.
        const auto cached = cachedFiles_.constFind(asset.assetID);
        if (cached != cachedFiles_.constEnd()) {
            row.localURL = *cached;
        }
        rows.append(std::move(row));
        keep.insert(asset.assetID);
    }
    setRows(std::move(rows));
    pruneCachedFiles(keep);
    enqueueMissingDownloads();
}

void AudioLibraryStore::suspendActivity() {
    ++epoch_;
    if (pageTask_) {
        pageTask_->cancel();
        pageTask_.reset();
    }
    cancelDownloads();
    setLoading(false);
}

void AudioLibraryStore::activated() {
    if (!hasAppliedPage_ && !isLoading_) {
        loadPage(1);
    }
}

void AudioLibraryStore::toggleStar(const QString& assetID) {
    const qsizetype index = rowIndex(assetID);
    if (index < 0) {
        return;
    }
    const bool previous = rows_[index].asset.starred;
    rows_[index].asset.starred = !previous;
    emit rowsChanged(rows_);
    sendStar(QPointer<AudioLibraryStore>(this), client_, assetID, !previous, previous);
}

QCoro::Task<> AudioLibraryStore::sendStar(QPointer<AudioLibraryStore> store,
                                          std::shared_ptr<const AudioLibraryClient> client, QString assetID,
                                          bool starred, bool previous) {
    // Never cancelled and without an epoch: a star request always ends, and its refusal is always shown.
    QCoro::Task<platform::Expected<platform::Success, gateway::RequestFailure>> request =
        client->setStarred(assetID, starred, platform::CancelToken());
    platform::Expected<platform::Success, gateway::RequestFailure> result = co_await request;
    if (result || !store) {
        co_return;
    }
    // The state this request started from, even when the user toggled again meanwhile.
    const qsizetype index = store->rowIndex(assetID);
    if (index < 0) {
        co_return;
    }
    store->rows_[index].asset.starred = previous;
    emit store->rowsChanged(store->rows_);
}

std::optional<QUrl> AudioLibraryStore::copyCachedAssetToTemporaryFile(const QString& assetID) const {
    const auto cached = cachedFiles_.constFind(assetID);
    if (cached == cachedFiles_.constEnd()) {
        return std::nullopt;
    }
    const auto root = platform::privateTemporaryFolder();
    if (!root) {
        return std::nullopt;
    }
    const QString source = cached->toLocalFile();
    QString extension = QFileInfo(source).suffix();
    if (extension.isEmpty()) {
        extension = QStringLiteral("mp3");
    }
    const QString target = root.value() + QStringLiteral("/korvandel-") + upperCaseUuid() + u'.' + extension;
    // QFile::copy never replaces an existing file, and removes its partial copy when it fails.
    if (!QFile::copy(source, target)) {
        return std::nullopt;
    }
    return QUrl::fromLocalFile(target);
}

qsizetype AudioLibraryStore::rowIndex(const QString& assetID) const {
    for (qsizetype index = 0; index < rows_.size(); ++index) {
        if (rows_[index].asset.assetID == assetID) {
            return index;
        }
    }
    return -1;
}

void AudioLibraryStore::setRows(QList<AudioLibraryRow> rows) {
    if (rows == rows_) {
        return;
    }
    rows_ = std::move(rows);
    emit rowsChanged(rows_);
}

void AudioLibraryStore::setPage(qint64 page) {
    if (page != page_) {
        page_ = page;
        emit pageChanged(page_);
    }
}

void AudioLibraryStore::setTotal(qint64 total) {
    if (total != total_) {
        total_ = total;
        emit totalChanged(total_);
    }
}

void AudioLibraryStore::setLoading(bool loading) {
    if (loading != isLoading_) {
        isLoading_ = loading;
        emit isLoadingChanged(isLoading_);
    }
}

void AudioLibraryStore::setErrorMessage(std::optional<QString> message) {
    if (message != errorMessage_) {
        errorMessage_ = std::move(message);
        emit errorMessageChanged(errorMessage_);
    }
}

}  // namespace velmo::library
