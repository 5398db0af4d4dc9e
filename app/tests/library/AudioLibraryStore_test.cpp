/*
 * Exercises the paging side of AudioLibraryStore against a scripted client, with no real gateway
 * behind it. Each loadPage that is accepted records a call in client->lists, and nothing arrives
 * until the test answers or fails that call by its index, so a test decides the order in which
 * replies land. It then reads back the rows, page, total, loading flag and error text. Indexes
 * count calls in the order they were made, so tests that loop either clear the list or address the
 * newest call through its size.
 */
#include "library/AudioLibraryStore.h"

#include "library/LibraryStoreFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <memory>

namespace velmo::library {

namespace {

using namespace library_test;

// ---------------------------------------------------------------------------------------------------------
// Listing and paging

TEST_F(LibraryStoreTest, StartsEmptyOnPageOneWithItsCacheFolderChosenButNotMade) {
    EXPECT_TRUE(store->rows().isEmpty());
    EXPECT_EQ(store->page(), 1);
    EXPECT_EQ(store->total(), 0);
    EXPECT_FALSE(store->isLoading());
    EXPECT_FALSE(store->errorMessage());
    EXPECT_FALSE(store->hasLoaded());
    // An empty library still counts as one page, so page 1 is a valid position before anything has
    // been listed.
    EXPECT_EQ(store->pageCount(), 1);
    EXPECT_EQ(store->rangeLabel(), QStringLiteral("0 of 0"));
    EXPECT_TRUE(store->showsEmptyState());

    const QString cache = store->cacheDirectory();
    const QString shared = QFileInfo(cache).absolutePath();
    EXPECT_EQ(QFileInfo(shared).fileName(), QStringLiteral("korvandel-library"));
    // Inside the private per-user folder, named by an upper-case UUID.
    EXPECT_TRUE(cache.startsWith(temporary.path() + QStringLiteral("/korvandel-")));
    // The pattern is anchored at both ends, so braces or lower-case digits, which QUuid writes by
    // default, would fail it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(QFileInfo(cache).fileName())
                    .hasMatch());
    // Choosing the path must not touch the disk; the folder does not exist yet at this point.
    EXPECT_FALSE(QFileInfo::exists(cache));
    // A second store on the same client picks another folder, so two stores do not share cached
    // files.
    EXPECT_NE(AudioLibraryStore(client).cacheDirectory(), cache);
}

TEST_F(LibraryStoreTest, AppearingAsksForPageOneAgainUntilAPageHasBeenShown) {
    // The first listing is abandoned before it arrives: the screen went away.
    store->loadPage(1);
    // Suspending cancels the listing but leaves hasAppliedPage false, which is what makes the next
    // activated() ask again.
    store->suspendActivity();
    ASSERT_EQ(client->lists.size(), 1);
    EXPECT_FALSE(store->hasAppliedPage());

    store->activated();
    ASSERT_EQ(client->lists.size(), 2);
    EXPECT_EQ(client->lists.at(1).page, 1);
    EXPECT_TRUE(store->isLoading());
    // Appearing again while that listing runs does not ask twice.
    store->activated();
    EXPECT_EQ(client->lists.size(), 2);

    // Index 1 is the listing made by activated(); the abandoned one at index 0 stays unanswered.
    answerList(1, 25, numberedAssets(1, 10));
    EXPECT_TRUE(store->hasAppliedPage());
    EXPECT_EQ(rowIDs(*store).size(), 10);
    // Once a page has been shown, appearing keeps it: the screen shows what it showed.
    store->suspendActivity();
    store->activated();
    EXPECT_EQ(client->lists.size(), 2);
    EXPECT_EQ(store->page(), 1);
}

TEST_F(LibraryStoreTest, PagingValuesFollowTheListedPage) {
    struct Case {
        qint64 page;
        qint64 total;
        int count;
        qint64 pageCount;
        const char16_t* label;
        bool previous;
        bool next;
    };
    // The page count is the total divided by 10, rounded up and at least 1: 45 gives 5, 10 gives
    // 1, 0 gives 1. The label starts at (page - 1) * 10 + 1 and covers the rows received, so page
    // 5 with 5 rows reads 41 to 45, and a single row on page 2 reads 11 to 11.
    const Case cases[] = {
        {1, 45, 10, 5, u"1\u201310 of 45", false, true}, {2, 45, 10, 5, u"11\u201320 of 45", true, true},
        {5, 45, 5, 5, u"41\u201345 of 45", true, false}, {1, 10, 10, 1, u"1\u201310 of 10", false, false},
        {1, 25, 10, 3, u"1\u201310 of 25", false, true}, {3, 25, 5, 3, u"21\u201325 of 25", true, false},
        {1, 0, 0, 1, u"0 of 0", false, false},           {1, 1, 1, 1, u"1\u20131 of 1", false, false},
        {2, 11, 1, 2, u"11\u201311 of 11", true, false},
    };
    for (const Case& c : cases) {
        store->loadPage(c.page);
        EXPECT_TRUE(store->isLoading());
        // While a listing runs both paging directions are closed, even if the page still shown has
        // neighbours.
        EXPECT_FALSE(store->canLoadPreviousPage());
        EXPECT_FALSE(store->canLoadNextPage());
        // The case after the empty library matters here: the store holds no rows then, yet loading
        // alone hides the empty state.
        EXPECT_FALSE(store->showsEmptyState());
        // One store serves all cases and the list keeps growing, so the call to answer is the last
        // one.
        answerList(client->lists.size() - 1, c.total, numberedAssets(1, c.count));
        const std::string where = "page " + std::to_string(c.page) + " of " + std::to_string(c.total);
        EXPECT_FALSE(store->isLoading()) << where;
        EXPECT_EQ(store->page(), c.page) << where;
        EXPECT_EQ(store->pageCount(), c.pageCount) << where;
        EXPECT_EQ(store->rangeLabel(), QString::fromUtf16(c.label)) << where;
        EXPECT_EQ(store->canLoadPreviousPage(), c.previous) << where;
        EXPECT_EQ(store->canLoadNextPage(), c.next) << where;
        EXPECT_EQ(store->showsEmptyState(), c.total == 0) << where;
        EXPECT_EQ(store->rows().size(), c.count) << where;
    }
    // Each listing asked for the page with the store's page size.
    for (const scripted::ListCall& call : client->lists) {
        EXPECT_EQ(call.pageSize, 10);
    }
}

TEST_F(LibraryStoreTest, RowsFollowTheGatewaysOrderAndThePageNumberIsTheOneAskedFor) {
    store->loadPage(2);
    gateway::RemoteAssetPage page = pageOf(
        45, {makeAsset(QStringLiteral("z")), makeAsset(QStringLiteral("b")), makeAsset(QStringLiteral("m"))});
    // The gateway's own page number and size are ignored.
    page.page = 7;
    page.pageSize = 3;
    // Created after loadPage, so it counts only the signals caused by the answer.
    QSignalSpy rows(store.get(), &AudioLibraryStore::rowsChanged);
    // Answered directly with the prepared page, so that its altered page number and size reach the
    // store.
    client->lists.at(0).answer->give(page);
    settle();
    EXPECT_EQ(rowIDs(*store), (QStringList{"z", "b", "m"}));
    EXPECT_EQ(store->page(), 2);
    EXPECT_EQ(store->pageSize(), 10);
    // Only a lower bound: the test does not fix how many times one page may announce its rows.
    EXPECT_GE(rows.count(), 1);
    EXPECT_EQ(store->rows().at(0).asset, page.assets.at(0));
}

TEST_F(LibraryStoreTest, AnEmptyPagePastTheEndListsTheLastPageInstead) {
    struct Case {
        qint64 requested;
        qint64 total;
        qint64 corrected;
    };
    // The corrected page is the last one for the new total: 45 rows make 5 pages, 25 make 3, and
    // 30 make exactly 3, not 4. The middle case shows that an empty page 1 is corrected too when
    // the total says there are rows.
    for (const Case c : {Case{6, 45, 5}, Case{1, 25, 3}, Case{4, 30, 3}}) {
        // Cleared so that in each pass index 0 is the page shown first, 1 the empty page and 2 the
        // corrected listing.
        client->lists.clear();
        showPage(1, 100, numberedAssets(1, 10));
        const QStringList shownBefore = rowIDs(*store);

        store->loadPage(c.requested);
        answerList(1, c.total, {});
        ASSERT_EQ(client->lists.size(), 3);
        EXPECT_EQ(client->lists.at(2).page, c.corrected);
        // The rows stay until the last page arrives; the store is loading again.
        EXPECT_EQ(rowIDs(*store), shownBefore);
        EXPECT_TRUE(store->isLoading());

        // Rows starting at a91 cannot be confused with a1 to a10, which were shown before.
        answerList(2, c.total, numberedAssets(91, 5));
        EXPECT_EQ(store->page(), c.corrected);
        EXPECT_EQ(store->total(), c.total);
        ASSERT_EQ(store->rows().size(), 5);
        EXPECT_EQ(store->rows().front().asset.assetID, QStringLiteral("a91"));
    }
}

TEST_F(LibraryStoreTest, AnEmptyLastPageOrAnEmptyLibraryIsShownAsItIs) {
    showPage(1, 10, numberedAssets(1, 10));
    // Total 0: nothing to correct.
    showPage(2, 0, {});
    EXPECT_EQ(client->lists.size(), 2);
    EXPECT_TRUE(store->rows().isEmpty());
    // The page asked for is kept, although a total of 0 leaves only one page.
    EXPECT_EQ(store->page(), 2);
    EXPECT_TRUE(store->showsEmptyState());
    // The requested page is already the last page.
    showPage(3, 25, {});
    // 25 rows make 3 pages, so a correction would ask for page 3 again and gain nothing; no fourth
    // call may appear.
    EXPECT_EQ(client->lists.size(), 3);
    EXPECT_TRUE(store->rows().isEmpty());
    EXPECT_FALSE(store->isLoading());
}

TEST_F(LibraryStoreTest, AGatewayWhoseTotalsKeepContradictingItsPagesIsNotFollowedForever) {
    store->loadPage(9);
    // Every answer is empty and claims a total whose last page differs from the page asked for.
    for (qsizetype call = 0; call < 10 && call < client->lists.size(); ++call) {
        const qint64 page = client->lists.at(call).page;
        // A total of 5 points to page 1 and a total of 35 to page 4, so page 9 leads to 1, 1 to 4,
        // and 4 back to 1. Without a limit in the store this would go round until the loop's own
        // bound of 10 stops it.
        answerList(call, page == 1 ? 35 : 5, {});
    }
    EXPECT_LE(client->lists.size(), 4);
    EXPECT_FALSE(store->isLoading());
    // A new request from the screen may correct again.
    const qsizetype before = client->lists.size();
    store->loadPage(9);
    answerList(before, 5, {});
    // Two more calls: the request for page 9 and one correction to page 1, so the limit starts
    // afresh with each request.
    EXPECT_EQ(client->lists.size(), before + 2);
}

TEST_F(LibraryStoreTest, AFailedListingShowsTheErrorsTextAndKeepsWhatWasShown) {
    struct Case {
        gateway::RequestFailure failure;
        QString text;
    };
    // Errors that carry a message show that message; those without one show a fixed sentence for
    // their kind.
    const Case cases[] = {
        {gateway::GenerationError::validation(QStringLiteral("Page size too large.")),
         QStringLiteral("Page size too large.")},
        {gateway::GenerationError::insufficientCredits(QStringLiteral("No credits left.")),
         QStringLiteral("No credits left.")},
        {gateway::GenerationError::upstream(QStringLiteral("Storage is down."), true),
         QStringLiteral("Storage is down.")},
        {gateway::GenerationError::authentication(), QStringLiteral("Sign in again to generate audio.")},
        {gateway::GenerationError::credentials(),
         QStringLiteral("The generation gateway rejected its credentials.")},
        {gateway::GenerationError::rateLimited(), QStringLiteral("The generation gateway is rate limited.")},
        {gateway::GenerationError::cancelled(), QStringLiteral("Generation was cancelled.")},
        {gateway::GenerationError::invalidResponse(),
         QStringLiteral("The generation gateway returned an invalid response.")},
        {gateway::RequestFailure::transport(QNetworkReply::ConnectionRefusedError,
                                            QStringLiteral("Connection refused")),
         QStringLiteral("Connection refused")},
    };
    showPage(1, 25, numberedAssets(1, 10));
    for (const Case& c : cases) {
        store->loadPage(2);
        // From the second case on, this shows that a new request clears the previous failure's
        // text before any answer arrives.
        EXPECT_FALSE(store->errorMessage());
        failList(client->lists.size() - 1, c.failure);
        EXPECT_EQ(store->errorMessage(), c.text);
        EXPECT_FALSE(store->isLoading());
        // The page number moves only when a listing succeeds, so it stays 1 although page 2 was
        // asked for.
        EXPECT_EQ(store->page(), 1);
        EXPECT_EQ(store->total(), 25);
        EXPECT_EQ(store->rows().size(), 10);
        EXPECT_FALSE(store->showsEmptyState());
    }
    // Retry lists the page still shown and clears the message at once.
    store->loadPage(store->page());
    EXPECT_EQ(client->lists.back().page, 1);
    EXPECT_FALSE(store->errorMessage());
    answerList(client->lists.size() - 1, 25, numberedAssets(1, 10));
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(LibraryStoreTest, ATimeOutIsReportedAsATimeOutNotACancellation) {
    store->loadPage(1);
    failList(0, gateway::RequestFailure::timedOut());
    // The message is optional, so it must be present before the next lines dereference it.
    ASSERT_TRUE(store->errorMessage());
    EXPECT_EQ(*store->errorMessage(), gateway::RequestFailure::timedOut().description());
    EXPECT_NE(*store->errorMessage(), QStringLiteral("Generation was cancelled."));
}

TEST_F(LibraryStoreTest, OnlyTheListingOfTheCurrentEpochIsApplied) {
    for (const bool laterFirst : {true, false}) {
        client->lists.clear();
        store->loadPage(2);
        store->loadPage(3);
        // The earlier listing was asked to stop.
        EXPECT_TRUE(client->lists.at(0).cancel.isCancelled());
        EXPECT_FALSE(client->lists.at(1).cancel.isCancelled());
        // Answer both, in either order; a cancelled call that still returns a page must be ignored too.
        auto page2 = pageOf(45, numberedAssets(11, 10));
        auto page3 = pageOf(45, numberedAssets(21, 10));
        if (laterFirst) {
            answerList(1, 45, numberedAssets(21, 10));
            client->lists.at(0).answer->give(page2);
        } else {
            client->lists.at(0).answer->give(page2);
            settle();
            // The stale page has been delivered and processed by now, and must not end the loading
            // state that belongs to page 3.
            EXPECT_TRUE(store->isLoading());
            client->lists.at(1).answer->give(page3);
        }
        settle();
        EXPECT_EQ(store->page(), 3);
        EXPECT_EQ(store->rows().front().asset.assetID, QStringLiteral("a21"));
        EXPECT_FALSE(store->isLoading());
    }
}

TEST_F(LibraryStoreTest, AnOlderFailureIsDroppedWithoutATrace) {
    store->loadPage(1);
    // Both calls ask for the same page, so the page number cannot tell them apart; only the epoch
    // can.
    store->loadPage(1);
    failList(0, gateway::GenerationError::rateLimited());
    EXPECT_FALSE(store->errorMessage());
    // The dropped failure must not end the loading state either, since the second listing is still
    // running.
    EXPECT_TRUE(store->isLoading());
    answerList(1, 3, numberedAssets(1, 3));
    EXPECT_EQ(store->rows().size(), 3);
}

TEST_F(LibraryStoreTest, SuspendingAbandonsTheListingAndKeepsWhatIsShown) {
    showPage(1, 25, numberedAssets(1, 10));
    store->loadPage(2);
    // Read after loadPage, so the increase checked below comes from suspending itself.
    const quint64 epoch = store->epoch();
    store->suspendActivity();
    EXPECT_GT(store->epoch(), epoch);
    EXPECT_FALSE(store->isLoading());
    EXPECT_TRUE(client->lists.at(1).cancel.isCancelled());
    // The late answer would bring a11 to the front and move to page 2; the checks below show that
    // neither happens.
    answerList(1, 25, numberedAssets(11, 10));
    EXPECT_EQ(store->page(), 1);
    EXPECT_EQ(store->rows().front().asset.assetID, QStringLiteral("a1"));
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(LibraryStoreTest, PageSizeAndDownloadLimitBelowOneCountAsOne) {
    // The same value is passed as page size and as download limit, so both are raised to 1 in one
    // go.
    for (const qint64 given : {qint64(0), qint64(-5)}) {
        AudioLibraryStore small(client, given, given);
        EXPECT_EQ(small.pageSize(), 1);
        EXPECT_EQ(small.maxConcurrentDownloads(), 1);
    }
    AudioLibraryStore other(client, 7, 5);
    EXPECT_EQ(other.pageSize(), 7);
    EXPECT_EQ(other.maxConcurrentDownloads(), 5);
}

TEST_F(LibraryStoreTest, APageNumberBelowOneIsRefused) {
    store->loadPage(0);
    store->loadPage(-3);
    // The refusal comes before any call is made, and loading is not switched on, so nothing is
    // left waiting for an answer.
    EXPECT_TRUE(client->lists.isEmpty());
    EXPECT_FALSE(store->isLoading());
}

TEST_F(LibraryStoreTest, HasLoadedIsSetOnceAndNeverCleared) {
    EXPECT_FALSE(store->hasLoaded());
    store->setHasLoaded(true);
    // The flag goes one way: passing false after true is ignored.
    store->setHasLoaded(false);
    EXPECT_TRUE(store->hasLoaded());
}

}  // namespace

}  // namespace velmo::library
