/*
 * Drives the store step by step without a network. A store call leaves an entry in the client's
 * lists or downloads, a helper gives that entry its answer, and settle() runs before the helper
 * returns, so that a test can read the rows straight afterwards.
 */
#pragma once

// The library store's test fixture: a store on a scripted client inside a private temporary directory, and
// helpers that make assets and answer the client's calls.

#include "library/AudioLibraryStore.h"

#include "support/gateway/GatewayTestSupport.h"
#include "support/library/ScriptedLibraryClient.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <memory>

namespace velmo::library {

namespace library_test {

using scripted::settle;

// Only the ID and the prompt derived from it differ between assets, and the creation time is a
// fixed UTC instant, so results do not depend on the clock or the local time zone.
inline gateway::RemoteAsset makeAsset(const QString& id) {
    gateway::RemoteAsset asset;
    asset.assetID = id;
    asset.contentType = QStringLiteral("audio/mpeg");
    asset.operationType = QStringLiteral("stem_generation");
    asset.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    asset.prompt = QStringLiteral("Prompt ") + id;
    asset.durationSeconds = 8.0;
    return asset;
}

// Assets "a<first>" … in order.
inline QList<gateway::RemoteAsset> numberedAssets(int first, int count) {
    QList<gateway::RemoteAsset> assets;
    // The end is exclusive: first 11 and count 10 give a11 to a20, and a count of 0 gives an empty
    // list.
    for (int index = first; index < first + count; ++index) {
        assets.append(makeAsset(QStringLiteral("a%1").arg(index)));
    }
    return assets;
}

// The total is passed separately because a page usually holds only part of the library.
inline gateway::RemoteAssetPage pageOf(qint64 total, QList<gateway::RemoteAsset> assets) {
    gateway::RemoteAssetPage page;
    page.total = total;
    page.assets = std::move(assets);
    return page;
}

// The default type differs from the audio/mpeg of makeAsset(), so a test can tell which of the two
// was used. Pass std::nullopt for a response without a type.
inline gateway::RemoteAssetAudio audioBytes(
    const QByteArray& data, std::optional<QString> contentType = QStringLiteral("audio/wav")) {
    return gateway::RemoteAssetAudio{data, std::move(contentType)};
}

// Keeps the store's row order, so comparing the list checks order as well as content.
inline QStringList rowIDs(const AudioLibraryStore& store) {
    QStringList ids;
    for (const AudioLibraryRow& row : store.rows()) {
        ids.append(row.asset.assetID);
    }
    return ids;
}

class LibraryStoreTest : public ::testing::Test {
protected:
    // The store goes first, so that cancelling the leftover calls cannot reach a live store. The
    // last settle() runs what is still queued while the client and the temporary directory exist.
    void TearDown() override {
        store.reset();
        client->cancelEverything();
        settle();
    }

    // Calls are numbered from 0 in the order in which the client received them.
    void answerList(qsizetype call, qint64 total, QList<gateway::RemoteAsset> assets) {
        client->lists.at(call).answer->give(pageOf(total, std::move(assets)));
        settle();
    }
    void failList(qsizetype call, gateway::RequestFailure failure) {
        client->lists.at(call).answer->give(platform::Unexpected(std::move(failure)));
        settle();
    }
    // Takes the oldest unanswered download of the asset, so a repeated download can be answered
    // after an earlier one. The loop must stop there because the result has been moved away.
    void answerDownload(const QString& assetID, scripted::DownloadResult result) {
        for (scripted::DownloadCall& call : client->downloads) {
            if (call.assetID == assetID && !call.answer->answered()) {
                call.answer->give(std::move(result));
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no running download of " << assetID.toStdString();
    }
    const AudioLibraryRow& row(const QString& assetID) const {
        for (const AudioLibraryRow& candidate : store->rows()) {
            if (candidate.asset.assetID == assetID) {
                return candidate;
            }
        }
        // Static because a reference to it is returned; ADD_FAILURE marks the test as failed but
        // lets it go on.
        static const AudioLibraryRow missing;
        ADD_FAILURE() << "no row " << assetID.toStdString();
        return missing;
    }
    // Lists page `page` and answers it at once.
    void showPage(qint64 page, qint64 total, QList<gateway::RemoteAsset> assets) {
        // The newest list call is the one answered next, so this relies on loadPage() reaching the
        // client before it returns.
        store->loadPage(page);
        answerList(client->lists.size() - 1, total, std::move(assets));
    }

    // Members are built in this order and destroyed in reverse: the directory exists before the
    // store and outlives it, and the client is ready when the store's initializer uses it.
    gateway::fake::TemporaryDirectoryScope temporary;
    std::shared_ptr<scripted::Client> client = std::make_shared<scripted::Client>();
    std::unique_ptr<AudioLibraryStore> store = std::make_unique<AudioLibraryStore>(client, 10, 3);
};

}  // namespace library_test

}  // namespace velmo::library
