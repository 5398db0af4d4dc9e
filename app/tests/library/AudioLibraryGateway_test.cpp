// The library store over the real gateway client, against the fake TLS gateway: listing, downloads observed
// from the gateway's side, stars and failures as they travel over HTTP.

#include "library/AudioLibraryStore.h"

#include "fakes/gateway/FakeGateway.h"
#include "gateway/GatewayGenerationClient.h"
#include "library/GenerationLibraryClient.h"
#include "support/gateway/GatewayTestSupport.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace velmo::library {

namespace {

using gateway::fake::Response;

constexpr auto kPatience = std::chrono::seconds(30);

// The listing declares audio/mpeg while serveAudioSlowly() answers with audio/wav. The difference
// is deliberate input: the .wav name expected below shows that the download's type decides the
// extension.
QJsonObject assetJSON(const QString& id, const QString& prompt, double duration) {
    return QJsonObject{{"assetId", id},
                       {"operationType", "stem_generation"},
                       {"createdAt", "2024-05-01T12:34:56Z"},
                       {"contentType", "audio/mpeg"},
                       {"prompt", prompt},
                       {"durationSeconds", duration}};
}

// The total is independent of the number of entries, so one page of a larger library can be
// served: listing(12, 11, 2) holds asset-11 and asset-12 and still reports 12.
QJsonObject listing(qint64 total, int first, int count) {
    QJsonArray assets;
    for (int index = first; index < first + count; ++index) {
        assets.append(
            assetJSON(QStringLiteral("asset-%1").arg(index), QStringLiteral("Loop %1").arg(index), 8.0));
    }
    return QJsonObject{{"assets", assets}, {"total", total}};
}

// Runs the store over real HTTP against a local gateway. Progress needs a running event loop, so
// the tests change the routes, act on the store and then wait for a visible result.
class LibraryOverGateway : public ::testing::Test {
protected:
    void TearDown() override {
        // The store goes first, which ends its use of the session and the gateway. Waiting for the
        // pool then lets file work finish while the temporary directory still exists.
        store_.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // The client keeps a plain pointer to session_, so the session must outlive the store. The
    // defaults are ten rows a page and three downloads at once.
    std::unique_ptr<AudioLibraryStore> makeStore(qint64 pageSize = 10, qint64 downloads = 3) {
        auto client = std::make_shared<gateway::GatewayGenerationClient>(
            gateway_.url("/"), gateway::fake::ScriptedTokenProvider::withToken("tok"), &session_);
        return std::make_unique<AudioLibraryStore>(libraryClientFor(client), pageSize, downloads);
    }

    // Serves each asset's audio slowly, in three pieces, and counts the downloads the gateway is serving at
    // once: a download counts from its request until just before its last piece is written, so a request can
    // only start after the previous one has ended.
    void serveAudioSlowly(int first, int count) {
        for (int index = first; index < first + count; ++index) {
            const QByteArray id = QByteArray("asset-") + QByteArray::number(index);
            // The ID is captured by value because the handler runs long after this loop has moved
            // on.
            gateway_.route("GET", "/api/assets/" + id, [this, id](const loopback::RecordedRequest&) {
                Response response = Response::raw(200, "audio/wav", QByteArray());
                response.pieces = {"RIFF", id, "-audio"};
                response.pieceDelayMs = 80;
                serving_ += 1;
                mostServedAtOnce_ = std::max(mostServedAtOnce_, serving_);
                // At 80 ms between pieces, the third follows the first by 160 ms; the count drops
                // at 2 * 80 - 20 = 140 ms. Dropping it after the last piece could count a finished
                // download together with its successor and report four. The session is the timer's
                // context, so a timer still pending when it is destroyed does not fire.
                QTimer::singleShot(2 * response.pieceDelayMs - 20, &session_, [this] { serving_ -= 1; });
                return response;
            });
        }
    }

    // Keeps the event loop running while it waits, which the network replies need; a plain sleep
    // would stall them. Returns false after 30 seconds.
    bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30'000); }

    // The listing's path has no slash after "assets" and is not counted. The method is not looked
    // at, so a star's PATCH would count as well; the tests that use this send none.
    int assetRequests() const {
        return static_cast<int>(std::count_if(gateway_.requests().begin(), gateway_.requests().end(),
                                              [](const loopback::RecordedRequest& request) {
                                                  return request.path.startsWith("/api/assets/");
                                              }));
    }

    // Declared first and so destroyed last: the temporary location outlasts everything that may
    // write to it.
    gateway::fake::TemporaryDirectoryScope temporary_;
    gateway::fake::Gateway gateway_;
    QNetworkAccessManager session_;
    std::unique_ptr<AudioLibraryStore> store_;
    int serving_ = 0;
    int mostServedAtOnce_ = 0;
};

TEST_F(LibraryOverGateway, APageDownloadsAllItsAssetsNeverMoreThanThreeAtOnce) {
    gateway_.route("GET", "/api/assets", Response::json(200, listing(12, 1, 10)));
    serveAudioSlowly(1, 10);
    store_ = makeStore();
    store_->setHasLoaded(true);
    store_->loadPage(1);

    // The size check comes first because all_of is true for an empty list and would end the wait
    // before the listing arrived.
    ASSERT_TRUE(waitFor([&] {
        return store_->rows().size() == 10 &&
               std::all_of(store_->rows().begin(), store_->rows().end(),
                           [](const AudioLibraryRow& row) { return row.localURL.has_value(); });
    }));
    EXPECT_EQ(gateway_.requests().first().target, "/api/assets?page=1&pageSize=10");
    EXPECT_EQ(gateway_.requests().first().header("Authorization"), "Bearer tok");
    EXPECT_EQ(store_->rangeLabel(), QStringLiteral("1\u201310 of 12"));
    EXPECT_EQ(assetRequests(), 10);
    // Exactly three: more would break the limit, fewer would mean that free slots were left
    // unused.
    EXPECT_EQ(mostServedAtOnce_, 3);
    // The first three rows were requested first; every row once.
    QList<QByteArray> paths;
    // Starts at 1 to skip the listing request.
    for (qsizetype index = 1; index < gateway_.requests().size(); ++index) {
        paths.append(gateway_.requests().at(index).path);
    }
    QList<QByteArray> firstThree = paths.mid(0, 3);
    // The first three start together and may reach the gateway in any order, so only the set is
    // compared.
    std::sort(firstThree.begin(), firstThree.end());
    EXPECT_EQ(firstThree,
              (QList<QByteArray>{"/api/assets/asset-1", "/api/assets/asset-2", "/api/assets/asset-3"}));
    std::sort(paths.begin(), paths.end());
    // On a sorted list, unique() returns the end only if there are no duplicates, so no asset was
    // requested twice.
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
    const AudioLibraryRow& fourth = store_->rows().at(3);
    // "Loop 4" and 8.0 seconds become loop-4-8s.
    EXPECT_EQ(fourth.localURL->toLocalFile(),
              store_->cacheDirectory() + QStringLiteral("/asset-4/Korvandel-loop-4-8s.wav"));
    QFile file(fourth.localURL->toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("RIFFasset-4-audio"));

    // The next page keeps only its own files.
    gateway_.route("GET", "/api/assets", Response::json(200, listing(12, 11, 2)));
    serveAudioSlowly(11, 2);
    store_->loadPage(2);
    // The page number alone is not enough, since the two files arrive later than the listing.
    ASSERT_TRUE(waitFor([&] { return store_->page() == 2 && store_->cachedFiles().size() == 2; }));
    EXPECT_EQ(store_->rangeLabel(), QStringLiteral("11\u201312 of 12"));
    int files = 0;
    // Counts the files on disk, as the store's own map could be right while old files were left
    // behind.
    for (QDirIterator iterator(store_->cacheDirectory(), QDir::Files, QDirIterator::Subdirectories);
         iterator.hasNext(); iterator.next()) {
        ++files;
    }
    EXPECT_EQ(files, 2);

    const QString cache = store_->cacheDirectory();
    store_.reset();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(QFileInfo::exists(cache));
}

TEST_F(LibraryOverGateway, ListingFailuresShowTheGatewaysTexts) {
    struct Case {
        Response response;
        QString text;
    };
    // For 401 and 429 the text is fixed, and the "no" sent with the 401 is not shown. The 503
    // passes on the gateway's own message. The last case is a 200 whose "assets" is a string
    // instead of an array, which counts as an invalid response.
    const Case cases[] = {
        {Response::json(401,
                        QJsonObject{{"error", QJsonObject{{"code", "unauthorized"}, {"message", "no"}}}}),
         QStringLiteral("Sign in again to generate audio.")},
        {Response::json(429, QJsonObject{}), QStringLiteral("The generation gateway is rate limited.")},
        {Response::json(503, QJsonObject{{"error", QJsonObject{{"message", "Library offline."}}}}),
         QStringLiteral("Library offline.")},
        {Response::json(200, QJsonObject{{"assets", "none"}, {"total", 1}}),
         QStringLiteral("The generation gateway returned an invalid response.")},
    };
    store_ = makeStore();
    for (const Case& c : cases) {
        gateway_.route("GET", "/api/assets", c.response);
        store_->loadPage(1);
        // Relies on loadPage() setting isLoading before it returns; otherwise the wait would end
        // at once and compare the previous case's text.
        ASSERT_TRUE(waitFor([&] { return !store_->isLoading(); }));
        EXPECT_EQ(store_->errorMessage(), c.text);
    }
}

TEST_F(LibraryOverGateway, StarsTravelAsPatchesAndARefusalRevertsTheRow) {
    gateway_.route("GET", "/api/assets", Response::json(200, listing(2, 1, 2)));
    serveAudioSlowly(1, 2);
    gateway_.route("PATCH", "/api/assets/asset-1", Response::raw(204, QByteArray(), QByteArray()));
    gateway_.route("PATCH", "/api/assets/asset-2", Response::json(500, QJsonObject{}));
    store_ = makeStore();
    store_->loadPage(1);
    ASSERT_TRUE(waitFor([&] { return store_->rows().size() == 2; }));

    store_->toggleStar(QStringLiteral("asset-1"));
    store_->toggleStar(QStringLiteral("asset-2"));
    // No event loop has run since the toggles, so both stars show before either request can have
    // been answered.
    EXPECT_TRUE(store_->rows().at(0).asset.starred);
    EXPECT_TRUE(store_->rows().at(1).asset.starred);
    // The revert of asset-2 is the one visible sign of an answer; the 204 for asset-1 leaves its
    // row as it is.
    ASSERT_TRUE(waitFor([&] { return !store_->rows().at(1).asset.starred; }));
    EXPECT_TRUE(store_->rows().at(0).asset.starred);

    QList<loopback::RecordedRequest> patches;
    for (const loopback::RecordedRequest& request : gateway_.requests()) {
        if (request.method == "PATCH") {
            patches.append(request);
        }
    }
    ASSERT_EQ(patches.size(), 2);
    // Both patches carry the same body, so it does not matter which of them arrived first.
    EXPECT_EQ(patches.at(0).json(), (QJsonObject{{"starred", true}}));
    EXPECT_EQ(patches.at(0).header("Content-Type"), "application/json");
}

TEST_F(LibraryOverGateway, SuspendingClosesTheRunningDownloadsAndAReturnResumesThem) {
    gateway_.route("GET", "/api/assets", Response::json(200, listing(5, 1, 5)));
    for (int index = 1; index <= 5; ++index) {
        // A hanging answer never gives its slot back, so the fourth and fifth rows cannot start by
        // themselves.
        gateway_.route("GET", "/api/assets/asset-" + QByteArray::number(index), Response::hang());
    }
    store_ = makeStore();
    store_->loadPage(1);
    ASSERT_TRUE(waitFor([&] { return assetRequests() == 3; }));
    // A while later still only three: the rest wait for a free slot.
    QTest::qWait(200);
    EXPECT_EQ(assetRequests(), 3);

    store_->suspendActivity();
    // Seen from the gateway's side: cancelling has to close the connections, not just reset the
    // rows.
    ASSERT_TRUE(waitFor([&] { return gateway_.clientDisconnects() >= 3; }));
    for (const AudioLibraryRow& row : store_->rows()) {
        EXPECT_FALSE(row.isDownloading);
        EXPECT_FALSE(row.downloadFailed);
    }

    // The hanging routes must be replaced before the downloads are queued again, or the new
    // requests would hang as well.
    serveAudioSlowly(1, 5);
    store_->enqueueMissingDownloads();
    ASSERT_TRUE(waitFor([&] { return store_->cachedFiles().size() == 5; }));
    // Only the slow routes count here, so the three abandoned requests do not add to the peak.
    EXPECT_LE(mostServedAtOnce_, 3);
}

}  // namespace

}  // namespace velmo::library
