/*
 * Drives the store's downloads, cache files, stars and mixer copies through a scripted client
 * whose answers the tests hand out one at a time. A test lists a page, which starts up to three
 * downloads and queues the rest, then answers single calls and compares the rows, the queue, the
 * client's call log and the files on disk. An answer given directly on a recorded call is taken up
 * later, by settle(), so a test can change the page or destroy the store in between. That gap is
 * what the tests of late results depend on.
 */
#include "library/AudioLibraryStore.h"

#include "library/LibraryStoreFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace velmo::library {

namespace {

using namespace library_test;

// A file that cannot be opened reads as empty bytes. The tests here compare against non-empty
// contents, so a missing file fails them just as wrong contents would.
QByteArray readFile(const QUrl& url) {
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below `folder`, relative to it.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    // Hidden and system files are included so that a leftover of that kind counts too. Directories
    // are not listed, so an empty folder goes unnoticed here and needs its own existence check.
    QDirIterator iterator(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (iterator.hasNext()) {
        files.append(QDir(folder).relativeFilePath(iterator.next()));
    }
    // The iterator promises no order; sorting lets the tests compare with a literal list in
    // alphabetical order.
    files.sort();
    return files;
}

// ---------------------------------------------------------------------------------------------------------
// Queue and concurrency

TEST_F(LibraryStoreTest, TenRowsDownloadThreeAtATimeInRowOrder) {
    showPage(1, 10, numberedAssets(1, 10));
    EXPECT_EQ(client->downloadedIDs(), (QStringList{"a1", "a2", "a3"}));
    EXPECT_EQ(store->pendingDownloads(), (QStringList{"a4", "a5", "a6", "a7", "a8", "a9", "a10"}));
    // Rows four to ten wait in the queue, and a queued row must not show as downloading: the flag
    // means a request is running.
    for (int index = 1; index <= 10; ++index) {
        EXPECT_EQ(row(QStringLiteral("a%1").arg(index)).isDownloading, index <= 3) << index;
    }

    // Finishes and failures in any order each start the next queued row.
    answerDownload(QStringLiteral("a2"), audioBytes("two"));
    // a2 ends before a1 although it started later. The freed slot goes to the head of the queue,
    // a4; a1's failure then frees a slot for a5 just as a success would.
    EXPECT_EQ(client->downloadedIDs().last(), QStringLiteral("a4"));
    answerDownload(QStringLiteral("a1"),
                   platform::Unexpected(gateway::RequestFailure(gateway::GenerationError::rateLimited())));
    EXPECT_EQ(client->downloadedIDs().last(), QStringLiteral("a5"));
    // Drains the rest by answering one open call per round. The break matters: an answer can start
    // the next queued row and append to client->downloads, which would invalidate the iterators of
    // the range loop.
    while (client->runningDownloads() > 0) {
        for (const scripted::DownloadCall& call : client->downloads) {
            if (!call.answer->answered()) {
                answerDownload(call.assetID, audioBytes(call.assetID.toUtf8()));
                break;
            }
        }
    }
    EXPECT_EQ(client->downloadedIDs(),
              (QStringList{"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10"}));
    // The peak over the whole run, not the present count, so a short overshoot between two steps
    // would show here.
    EXPECT_EQ(client->maxRunningDownloads, 3);
    EXPECT_EQ(store->runningDownloadCount(), 0);
    EXPECT_TRUE(store->pendingDownloads().isEmpty());
    for (int index = 1; index <= 10; ++index) {
        const AudioLibraryRow& shown = row(QStringLiteral("a%1").arg(index));
        EXPECT_FALSE(shown.isDownloading) << index;
        // Only a1 was refused. Its row carries the failure mark and no file, the other nine a file
        // and no mark.
        EXPECT_EQ(shown.downloadFailed, index == 1) << index;
        EXPECT_EQ(shown.localURL.has_value(), index != 1) << index;
    }
    // Each drained row was answered with its own ID as audio, so this shows that a7 got its own
    // bytes and not another row's.
    EXPECT_EQ(readFile(*row(QStringLiteral("a7")).localURL), QByteArray("a7"));
}

// Covers downloads that end while they are being started. The script fails a2 and a5 on the spot;
// for other IDs it returns nullopt, which leaves the call open for the test to answer.
TEST_F(LibraryStoreTest, DownloadsAnsweredAtOnceStillKeepTheLimitAndTheQueue) {
    client->downloadScript = [](const QString& id) -> std::optional<scripted::DownloadResult> {
        if (id == QStringLiteral("a2") || id == QStringLiteral("a5")) {
            return scripted::DownloadResult(platform::Unexpected(gateway::RequestFailure::timedOut()));
        }
        return std::nullopt;
    };
    showPage(1, 6, numberedAssets(1, 6));
    // a2 failed inside its own start and its slot went to the next row.
    EXPECT_EQ(client->downloadedIDs(), (QStringList{"a1", "a2", "a3", "a4"}));
    // After a2's failure the slots belong to a1, a3 and a4, so only a5 and a6 still wait.
    EXPECT_EQ(store->pendingDownloads(), (QStringList{"a5", "a6"}));
    EXPECT_TRUE(row(QStringLiteral("a2")).downloadFailed);
    EXPECT_FALSE(row(QStringLiteral("a2")).isDownloading);
    // a1's end starts a5, which fails at once and hands its slot to a6.
    answerDownload(QStringLiteral("a1"), audioBytes("one"));
    EXPECT_EQ(client->downloadedIDs(), (QStringList{"a1", "a2", "a3", "a4", "a5", "a6"}));
    EXPECT_TRUE(row(QStringLiteral("a5")).downloadFailed);
    // a3, a4 and a6 hold the slots now: a1 finished, and a2 and a5 failed without keeping theirs.
    EXPECT_EQ(store->runningDownloadCount(), 3);
    EXPECT_EQ(client->runningDownloads(), 3);
    EXPECT_LE(client->maxRunningDownloads, 3);
}

// Enqueueing must be repeatable without side effects. A failed row counts as dealt with here: it
// is fetched again only after retryDownload() or a new listing.
TEST_F(LibraryStoreTest, EnqueueingAgainAddsNothingForRowsCachedRunningQueuedOrFailed) {
    showPage(1, 8, numberedAssets(1, 8));
    answerDownload(QStringLiteral("a1"), audioBytes("one"));  // cached
    answerDownload(QStringLiteral("a2"),
                   platform::Unexpected(gateway::RequestFailure::timedOut()));  // failed
    // Now running: a3, a4, a5; queued: a6 … a8.
    const QStringList calls = client->downloadedIDs();
    // Calls and queue are both recorded before the second enqueue, so a duplicate would show
    // whether it was started at once or only queued.
    const QStringList queue = store->pendingDownloads();
    store->enqueueMissingDownloads();
    EXPECT_EQ(client->downloadedIDs(), calls);
    EXPECT_EQ(store->pendingDownloads(), queue);
    EXPECT_EQ(queue, (QStringList{"a6", "a7", "a8"}));
}

TEST_F(LibraryStoreTest, SuspendingCancelsDownloadsAndTheNextAppearanceQueuesThemAgain) {
    showPage(1, 5, numberedAssets(1, 5));
    answerDownload(QStringLiteral("a1"), audioBytes("one"));
    // At this point a1 is cached, a2, a3 and a4 are running, and a5 is queued and has no call yet.
    store->suspendActivity();
    for (const scripted::DownloadCall& call : client->downloads) {
        // a1's call had already ended before the suspension, so nothing is expected of its cancel
        // token.
        if (call.assetID != QStringLiteral("a1")) {
            EXPECT_TRUE(call.cancel.isCancelled()) << call.assetID.toStdString();
        }
    }
    settle();
    EXPECT_EQ(store->runningDownloadCount(), 0);
    EXPECT_TRUE(store->pendingDownloads().isEmpty());
    for (const AudioLibraryRow& shown : store->rows()) {
        EXPECT_FALSE(shown.isDownloading);
        // A cancelled download is not a failure.
        EXPECT_FALSE(shown.downloadFailed);
    }
    // The screen appears again: only what is missing is fetched.
    const qsizetype before = client->downloads.size();
    store->enqueueMissingDownloads();
    // The first four calls are cut off by mid(). a1 keeps its file and is skipped, the three
    // cancelled rows take the three slots again, and a5 goes back to waiting.
    EXPECT_EQ(client->downloadedIDs().mid(before), (QStringList{"a2", "a3", "a4"}));
    EXPECT_EQ(store->pendingDownloads(), QStringList{"a5"});
}

TEST_F(LibraryStoreTest, APageChangeCancelsDownloadsAndQueuesTheNewPageIncludingSharedAssets) {
    showPage(1, 20, numberedAssets(1, 4));
    answerDownload(QStringLiteral("a1"), audioBytes("one"));
    // Running a2, a3, a4. The next page shares a1 (cached) and a3 (not cached yet).
    store->loadPage(2);
    // The second listing is still unanswered, so these are the old page's rows. They must stop
    // showing as downloading as soon as the page change begins.
    for (const AudioLibraryRow& shown : store->rows()) {
        EXPECT_FALSE(shown.isDownloading) << shown.asset.assetID.toStdString();
    }
    const qsizetype before = client->downloads.size();
    answerList(
        1, 20,
        {makeAsset(QStringLiteral("a1")), makeAsset(QStringLiteral("a3")), makeAsset(QStringLiteral("b1"))});
    // a1 is skipped because its file is carried over. a3 has to be requested a second time, since
    // its first download was cancelled along with the old page.
    EXPECT_EQ(client->downloadedIDs().mid(before), (QStringList{"a3", "b1"}));
    EXPECT_TRUE(row(QStringLiteral("a1")).localURL);
    EXPECT_EQ(readFile(*row(QStringLiteral("a1")).localURL), QByteArray("one"));
}

// ---------------------------------------------------------------------------------------------------------
// Retry

TEST_F(LibraryStoreTest, RetryQueuesAFailedRowAndLeavesRunningOrCachedRowsAlone) {
    showPage(1, 4, numberedAssets(1, 4));
    answerDownload(
        QStringLiteral("a1"),
        platform::Unexpected(gateway::RequestFailure(gateway::GenerationError::upstream("busy", true))));
    answerDownload(QStringLiteral("a2"), audioBytes("two"));
    answerDownload(QStringLiteral("a3"), platform::Unexpected(gateway::RequestFailure::timedOut()));
    // a4 runs; a1 and a3 failed; a2 cached.
    ASSERT_TRUE(row(QStringLiteral("a1")).downloadFailed);
    const qsizetype before = client->downloads.size();

    // None of these may cause a request: a2 is cached, a4 is running and the third ID is not
    // listed. Only a4 holds a slot, so a row queued by mistake would start at once and change the
    // count.
    store->retryDownload(QStringLiteral("a2"));
    store->retryDownload(QStringLiteral("a4"));
    store->retryDownload(QStringLiteral("missing"));
    EXPECT_EQ(client->downloads.size(), before);

    // With slots free, the retry goes from failed to downloading within the call, and the failure
    // mark is cleared before any answer arrives.
    store->retryDownload(QStringLiteral("a1"));
    EXPECT_FALSE(row(QStringLiteral("a1")).downloadFailed);
    EXPECT_TRUE(row(QStringLiteral("a1")).isDownloading);
    EXPECT_EQ(client->downloadedIDs().last(), QStringLiteral("a1"));
    answerDownload(QStringLiteral("a1"), audioBytes("one"));
    EXPECT_EQ(readFile(*row(QStringLiteral("a1")).localURL), QByteArray("one"));

    // A new listing clears a failure mark and queues the row again.
    showPage(1, 4, numberedAssets(1, 4));
    // a3 was never retried by hand, so the listing alone cleared its mark. Its first request lies
    // in front of `before`, so finding a3 after that point proves a second one.
    EXPECT_FALSE(row(QStringLiteral("a3")).downloadFailed);
    EXPECT_TRUE(client->downloadedIDs().mid(before).contains(QStringLiteral("a3")));
}

// ---------------------------------------------------------------------------------------------------------
// Cache files

TEST_F(LibraryStoreTest, DownloadsAreNamedInTheirOwnAssetFolderInsideTheRunFolder) {
    gateway::RemoteAsset deep = makeAsset(QStringLiteral("deep"));
    // The prompt becomes the file name in lower case, with hyphens for spaces and punctuation and
    // nothing left of the final "!". The 12.0 seconds are added as "12s", giving
    // deep-house-kick-124-bpm-12s.
    deep.prompt = QStringLiteral("Deep House Kick, 124 BPM!");
    deep.durationSeconds = 12.0;
    deep.contentType = QStringLiteral("audio/mpeg");
    // The twin differs only in its ID, so both get the same file name; the folder per asset is
    // what keeps them from overwriting each other.
    gateway::RemoteAsset twin = deep;
    twin.assetID = QStringLiteral("twin");
    gateway::RemoteAsset stem = makeAsset(QStringLiteral("stem"));
    // Without a prompt the name falls back to "stem-generation", and without a duration the
    // seconds are left out.
    stem.prompt.reset();
    stem.durationSeconds.reset();
    showPage(1, 3, {deep, twin, stem});
    // No content type comes with this audio, so the extension follows the listing's audio/mpeg and
    // becomes mp3. For stem the download's own type decides, with the parameter after the
    // semicolon ignored, giving wav.
    answerDownload(QStringLiteral("deep"), audioBytes("deep", std::nullopt));
    answerDownload(QStringLiteral("twin"), audioBytes("twin", std::nullopt));
    answerDownload(QStringLiteral("stem"), audioBytes("stem", QStringLiteral("audio/wav; codecs=1")));

    const QString cache = store->cacheDirectory();
    EXPECT_EQ(filesBelow(cache), (QStringList{"deep/Korvandel-deep-house-kick-124-bpm-12s.mp3",
                                              "stem/Korvandel-stem-generation.wav",
                                              "twin/Korvandel-deep-house-kick-124-bpm-12s.mp3"}));
    EXPECT_EQ(store->cachedFiles().value(QStringLiteral("stem")),
              QUrl::fromLocalFile(cache + QStringLiteral("/stem/Korvandel-stem-generation.wav")));
    EXPECT_EQ(readFile(*row(QStringLiteral("twin")).localURL), QByteArray("twin"));
    // Made inside the private folder, which only this user may enter.
    EXPECT_EQ(QFileInfo(QFileInfo(QFileInfo(cache).absolutePath()).absolutePath()).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
}

// An ID becomes a folder name, so it must name exactly one direct child of the run folder. IDs
// that cannot do so are refused before any request; the others are percent-encoded byte by byte
// where needed.
TEST_F(LibraryStoreTest, AssetIDsNeverReachThePathRaw) {
    struct Case {
        QString id;
        // The expected folder name, or nullopt when the ID must be refused.
        std::optional<QString> folder;
    };
    // A slash, a dot name, an empty ID and one of 300 characters are refused. Otherwise a
    // backslash becomes %5C, a space %20 and é its two UTF-8 bytes, %C3%A9. The percent sign
    // itself becomes %25, so an ID that already contains "%20" cannot collide with one that
    // contains a space.
    const Case cases[] = {
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
        {QStringLiteral("../escape"), std::nullopt},
        {QStringLiteral("a/b"), std::nullopt},
        {QString(300, u'x'), std::nullopt},
        {QStringLiteral("..\\..\\up"), QStringLiteral("..%5C..%5Cup")},
        {QStringLiteral("two words%"), QStringLiteral("two%20words%25")},
        {QStringLiteral("caf\u00e9"), QStringLiteral("caf%C3%A9")},
        {QStringLiteral("8f14e45f-ceea-467f-a0e6-1a2b3c4d5e6f"),
         QStringLiteral("8f14e45f-ceea-467f-a0e6-1a2b3c4d5e6f")},
    };
    QList<gateway::RemoteAsset> assets;
    for (const Case& c : cases) {
        assets.append(makeAsset(c.id));
    }
    // This store has room for 20 rows and 20 downloads. Four of the ten IDs are accepted, and with
    // a limit of three the last of them would wait in the queue and look refused.
    AudioLibraryStore wide(client, 20, 20);
    wide.loadPage(1);
    // Both stores share the client, so the listing just asked for is the last one recorded.
    client->lists.back().answer->give(pageOf(static_cast<qint64>(assets.size()), assets));
    settle();
    for (const Case& c : cases) {
        const bool requested = client->downloadedIDs().contains(c.id);
        EXPECT_EQ(requested, c.folder.has_value()) << c.id.toStdString();
    }
    for (const scripted::DownloadCall& call : client->downloads) {
        call.answer->give(audioBytes(call.assetID.toUtf8()));
    }
    settle();
    for (const Case& c : cases) {
        const AudioLibraryRow* shown = nullptr;
        for (const AudioLibraryRow& candidate : wide.rows()) {
            if (candidate.asset.assetID == c.id) {
                shown = &candidate;
                break;
            }
        }
        ASSERT_NE(shown, nullptr);
        // A refused asset stays in the list as a failed row instead of disappearing.
        if (!c.folder) {
            EXPECT_TRUE(shown->downloadFailed) << c.id.toStdString();
            continue;
        }
        ASSERT_TRUE(shown->localURL) << c.id.toStdString();
        // The file's parent must be the encoded folder directly below the run folder, with no
        // level added or skipped.
        EXPECT_EQ(QFileInfo(shown->localURL->toLocalFile()).absolutePath(),
                  wide.cacheDirectory() + u'/' + *c.folder);
    }
    // Nothing was written outside the run folder.
    QStringList outside = filesBelow(temporary.path());
    // The slash at the end of the prefix matters: without it, a sibling folder whose name merely
    // begins like the run folder's would pass as inside.
    outside.removeIf([&](const QString& file) {
        return (temporary.path() + u'/' + file).startsWith(wide.cacheDirectory() + u'/');
    });
    EXPECT_TRUE(outside.isEmpty()) << outside.join(u',').toStdString();
}

TEST_F(LibraryStoreTest, OnlyThePageShownKeepsItsFiles) {
    showPage(1, 20, numberedAssets(1, 3));
    for (const QString id : {"a1", "a2", "a3"}) {
        answerDownload(id, audioBytes(id.toUtf8()));
    }
    const QString cache = store->cacheDirectory();
    EXPECT_EQ(filesBelow(cache).size(), 3);

    // The next page shares a2.
    showPage(2, 20, {makeAsset(QStringLiteral("a2")), makeAsset(QStringLiteral("b1"))});
    // a2 is on both pages, so its file survives without another download, while the folders of a1
    // and a3 go as a whole and not just the files in them.
    EXPECT_EQ(store->cachedFiles().keys(), QStringList{"a2"});
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/a1")));
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/a3")));
    EXPECT_TRUE(row(QStringLiteral("a2")).localURL);
    answerDownload(QStringLiteral("b1"), audioBytes("b1"));
    EXPECT_EQ(filesBelow(cache).size(), 2);

    // Back to page 1: its audio is downloaded again.
    const qsizetype before = client->downloads.size();
    showPage(1, 20, numberedAssets(1, 3));
    // a2 was on page 2 as well and is still cached, so only its two neighbours are requested.
    EXPECT_EQ(client->downloadedIDs().mid(before), (QStringList{"a1", "a3"}));
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/b1")));

    // An empty library deletes every cached file.
    showPage(1, 0, {});
    EXPECT_TRUE(store->cachedFiles().isEmpty());
    EXPECT_TRUE(filesBelow(cache).isEmpty());
}

TEST_F(LibraryStoreTest, AWriteThatEndsAfterItsEpochDeletesItsFolder) {
    showPage(1, 20, numberedAssets(1, 2));
    // The audio arrives, but the page changes before the download task takes it up.
    client->downloads.at(0).answer->give(audioBytes("late"));
    // Ends the first page's epoch while a1's answer is still waiting. The new listing stays
    // unanswered, so a1's row is still there to be checked below.
    store->loadPage(2);
    settle();
    const QString cache = store->cacheDirectory();
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/a1")));
    EXPECT_FALSE(store->cachedFiles().contains(QStringLiteral("a1")));
    EXPECT_FALSE(row(QStringLiteral("a1")).localURL);
}

TEST_F(LibraryStoreTest, ALateWriteLeavesTheFolderOfTheSameAssetsNewerDownloadAlone) {
    // The cancelled calls stay open and can still deliver after the page change, which is what
    // makes a late result possible here.
    client->downloadsIgnoreCancellation = true;
    showPage(1, 20, numberedAssets(1, 2));
    // The same asset is on the next page and downloads again there, while the first download still runs.
    showPage(2, 20, {makeAsset(QStringLiteral("a1"))});
    // The test answers by position: 0 and 1 are page 1's calls, 2 is the newer download of a1.
    ASSERT_EQ(client->downloadedIDs(), (QStringList{"a1", "a2", "a1"}));
    // The newer download finishes first and owns folder a1. The late result maps to the same
    // folder, so a cleanup that went by asset ID alone would delete the file the row points to.
    client->downloads[2].answer->give(audioBytes("same"));
    settle();
    ASSERT_TRUE(row(QStringLiteral("a1")).localURL);
    // Now the first download delivers after all; its result belongs to an ended epoch.
    client->downloads[0].answer->give(audioBytes("same"));
    client->downloads[1].answer->give(audioBytes("other"));
    settle();
    EXPECT_TRUE(QFileInfo::exists(row(QStringLiteral("a1")).localURL->toLocalFile()));
    EXPECT_EQ(readFile(*row(QStringLiteral("a1")).localURL), QByteArray("same"));
    // The other late file, of an asset no longer shown, is gone.
    EXPECT_FALSE(QFileInfo::exists(store->cacheDirectory() + QStringLiteral("/a2")));
}

TEST_F(LibraryStoreTest, AFailedWriteFailsTheRow) {
    showPage(1, 20, numberedAssets(1, 1));
    // A file where the run folder should be: the asset folder cannot be made.
    const QString cache = store->cacheDirectory();
    // Only the parent is created. The run folder does not exist before the first write, so its
    // path is free for the plain file that blocks it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).absolutePath()));
    QFile blocker(cache);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    answerDownload(QStringLiteral("a1"), audioBytes("one"));
    // The download itself succeeded; the failed write alone is enough to mark the row.
    EXPECT_TRUE(row(QStringLiteral("a1")).downloadFailed);
    EXPECT_FALSE(row(QStringLiteral("a1")).localURL);
    QFile::remove(cache);
}

TEST_F(LibraryStoreTest, TheRunFolderIsRemovedWhenTheStoreGoesAway) {
    showPage(1, 20, numberedAssets(1, 3));
    answerDownload(QStringLiteral("a1"), audioBytes("one"));
    answerDownload(QStringLiteral("a2"), audioBytes("two"));
    const QString cache = store->cacheDirectory();
    // Without this check the later one would also pass if the folder had never been made.
    ASSERT_TRUE(QFileInfo::exists(cache));
    // a3's audio arrives only after the store is gone; its write must not leave anything behind.
    client->downloads.at(2).answer->give(audioBytes("three"));
    store.reset();
    // Runs the work still pending for a3 now that its store is destroyed.
    settle();
    EXPECT_FALSE(QFileInfo::exists(cache));
    // The shared folder stays for other runs.
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(cache).absolutePath()));
}

// ---------------------------------------------------------------------------------------------------------
// Stars

TEST_F(LibraryStoreTest, AStarChangesAtOnceAndStaysWhenTheGatewayAgrees) {
    showPage(1, 2, numberedAssets(1, 2));
    store->toggleStar(QStringLiteral("a2"));
    // The row shows the star before the gateway has answered.
    EXPECT_TRUE(row(QStringLiteral("a2")).asset.starred);
    ASSERT_EQ(client->stars.size(), 1);
    EXPECT_EQ(client->stars.at(0).assetID, QStringLiteral("a2"));
    EXPECT_TRUE(client->stars.at(0).starred);
    client->stars.at(0).answer->give(platform::Success{});
    settle();
    EXPECT_TRUE(row(QStringLiteral("a2")).asset.starred);
    EXPECT_FALSE(row(QStringLiteral("a1")).asset.starred);

    store->toggleStar(QStringLiteral("unknown"));
    EXPECT_EQ(client->stars.size(), 1);
}

TEST_F(LibraryStoreTest, ARefusedStarPutsBackTheStateItsRequestStartedFrom) {
    showPage(1, 1, numberedAssets(1, 1));
    store->toggleStar(QStringLiteral("a1"));
    client->stars.at(0).answer->give(
        platform::Unexpected(gateway::RequestFailure(gateway::GenerationError::rateLimited())));
    settle();
    EXPECT_FALSE(row(QStringLiteral("a1")).asset.starred);

    // Toggled twice before the first answer: the first refusal writes back what it started from.
    store->toggleStar(QStringLiteral("a1"));
    // The first of these two requests starts from unstarred and asks for true, the second starts
    // from starred and asks for false.
    store->toggleStar(QStringLiteral("a1"));
    ASSERT_EQ(client->stars.size(), 3);
    EXPECT_TRUE(client->stars.at(1).starred);
    EXPECT_FALSE(client->stars.at(2).starred);
    // The answers come in reverse. The later request is refused and puts back true, the state it
    // started from; the earlier one then succeeds with true, so the row stays starred.
    client->stars.at(2).answer->give(platform::Unexpected(gateway::RequestFailure::timedOut()));
    settle();
    EXPECT_TRUE(row(QStringLiteral("a1")).asset.starred);
    client->stars.at(1).answer->give(platform::Success{});
    settle();
    EXPECT_TRUE(row(QStringLiteral("a1")).asset.starred);

    // A refusal for an asset no longer listed changes nothing.
    store->toggleStar(QStringLiteral("a1"));
    showPage(2, 2, {makeAsset(QStringLiteral("b1"))});
    // This request started from starred, so its refusal wants to write true back. Matching by row
    // position instead of asset ID would put that star on b1, which now stands where a1 was.
    client->stars.at(3).answer->give(platform::Unexpected(gateway::RequestFailure::timedOut()));
    settle();
    EXPECT_FALSE(row(QStringLiteral("b1")).asset.starred);
}

TEST_F(LibraryStoreTest, StarRequestsSurviveAPageChangeAndTheStore) {
    showPage(1, 1, numberedAssets(1, 1));
    store->toggleStar(QStringLiteral("a1"));
    // Unlike downloads, a star request is left running when activity is suspended.
    store->suspendActivity();
    EXPECT_FALSE(client->stars.at(0).answer->answered());
    store.reset();
    // The refusal arrives with no store left to revert. Nothing is expected afterwards; the test
    // passes if settling does not touch the destroyed object.
    client->stars.at(0).answer->give(platform::Unexpected(gateway::RequestFailure::timedOut()));
    settle();
}

// ---------------------------------------------------------------------------------------------------------
// Copies for the mixer

TEST_F(LibraryStoreTest, CopiesForTheMixerAreFreshFilesThatLeaveTheCacheIntact) {
    showPage(1, 2, numberedAssets(1, 2));
    answerDownload(QStringLiteral("a1"), audioBytes("audio bytes", QStringLiteral("audio/x-m4a")));
    // Kept as a value because the path is still needed after the cached file has been deleted.
    const QUrl cached = *row(QStringLiteral("a1")).localURL;

    const auto first = store->copyCachedAssetToTemporaryFile(QStringLiteral("a1"));
    const auto second = store->copyCachedAssetToTemporaryFile(QStringLiteral("a1"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const QUrl& copy : {*first, *second}) {
        const QFileInfo info(copy.toLocalFile());
        // The name is a fixed prefix, an upper-case UUID and the cached file's extension, here m4a
        // from audio/x-m4a. The UUID is what keeps two copies of one asset apart.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^korvandel-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.m4a$"))
                .match(info.fileName())
                .hasMatch())
            << info.fileName().toStdString();
        // Two levels above the run folder, so clearing that folder on a page change or when the
        // store ends does not take the copies along.
        EXPECT_EQ(info.absolutePath(),
                  QFileInfo(QFileInfo(store->cacheDirectory()).absolutePath()).absolutePath());
        EXPECT_EQ(readFile(copy), QByteArray("audio bytes"));
    }
    ASSERT_TRUE(QFile::remove(first->toLocalFile()));
    EXPECT_EQ(readFile(cached), QByteArray("audio bytes"));
    EXPECT_EQ(readFile(*second), QByteArray("audio bytes"));

    // Not cached, or the cached file has gone: no copy.
    EXPECT_FALSE(store->copyCachedAssetToTemporaryFile(QStringLiteral("a2")));
    EXPECT_FALSE(store->copyCachedAssetToTemporaryFile(QStringLiteral("nothing")));
    // The file is removed without the store being told, so the copy has to notice its absence on
    // disk rather than rely on the row's URL.
    ASSERT_TRUE(QFile::remove(cached.toLocalFile()));
    EXPECT_FALSE(store->copyCachedAssetToTemporaryFile(QStringLiteral("a1")));
}

}  // namespace

}  // namespace velmo::library
