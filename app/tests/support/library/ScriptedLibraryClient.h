#pragma once

// A library client whose answers the test gives by hand: every call is recorded and waits until the test
// answers it (or answers at once from a script). Cancelling a call's token answers it with a cancellation,
// as an aborted transfer would. It counts how many downloads were unanswered at once.
//
// Header-only (test folders compile only their *_test.cpp files).

#include "library/AudioLibraryClient.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace velmo::library {

namespace scripted {

template <typename T>
class Answer {
public:
    Answer() { promise_.start(); }
    bool answered() const { return answered_; }
    void give(T value) {
        if (answered_) {
            return;
        }
        answered_ = true;
        promise_.addResult(std::optional<T>(std::move(value)));
        promise_.finish();
    }
    QFuture<std::optional<T>> future() { return promise_.future(); }

private:
    QPromise<std::optional<T>> promise_;
    bool answered_ = false;
};

template <typename T>
QCoro::Task<T> awaitAnswer(std::shared_ptr<Answer<T>> answer) {
    QFuture<std::optional<T>> future = answer->future();
    std::optional<T> value = co_await future;
    co_return std::move(*value);
}

using ListResult = platform::Expected<gateway::RemoteAssetPage, gateway::RequestFailure>;
using DownloadResult = platform::Expected<gateway::RemoteAssetAudio, gateway::RequestFailure>;
using StarResult = platform::Expected<platform::Success, gateway::RequestFailure>;

struct ListCall {
    qint64 page = 0;
    qint64 pageSize = 0;
    platform::CancelToken cancel;
    std::shared_ptr<Answer<ListResult>> answer;
};

struct DownloadCall {
    QString assetID;
    platform::CancelToken cancel;
    std::shared_ptr<Answer<DownloadResult>> answer;
};

struct StarCall {
    QString assetID;
    bool starred = false;
    std::shared_ptr<Answer<StarResult>> answer;
};

class Client final : public AudioLibraryClient {
public:
    QCoro::Task<ListResult> listAssets(qint64 page, qint64 pageSize,
                                       platform::CancelToken cancel) const override {
        auto answer = std::make_shared<Answer<ListResult>>();
        lists.append(ListCall{page, pageSize, cancel, answer});
        cancel.onCancel(
            [answer] { answer->give(platform::Unexpected(gateway::RequestFailure::cancelled())); });
        return awaitAnswer(answer);
    }

    QCoro::Task<DownloadResult> downloadAsset(QString assetID, platform::CancelToken cancel) const override {
        auto answer = std::make_shared<Answer<DownloadResult>>();
        downloads.append(DownloadCall{assetID, cancel, answer});
        maxRunningDownloads = std::max(maxRunningDownloads, runningDownloads());
        if (!downloadsIgnoreCancellation) {
            cancel.onCancel(
                [answer] { answer->give(platform::Unexpected(gateway::RequestFailure::cancelled())); });
        }
        if (downloadScript) {
            if (auto result = downloadScript(assetID)) {
                answer->give(std::move(*result));
            }
        }
        return awaitAnswer(answer);
    }

    QCoro::Task<StarResult> setStarred(QString assetID, bool starred, platform::CancelToken) const override {
        auto answer = std::make_shared<Answer<StarResult>>();
        stars.append(StarCall{assetID, starred, answer});
        return awaitAnswer(answer);
    }

    // Answers every call still waiting with a cancellation, so that no task is left suspended.
    void cancelEverything() const {
        for (const ListCall& call : lists) {
            call.answer->give(platform::Unexpected(gateway::RequestFailure::cancelled()));
        }
        for (const DownloadCall& call : downloads) {
            call.answer->give(platform::Unexpected(gateway::RequestFailure::cancelled()));
        }
        for (const StarCall& call : stars) {
            call.answer->give(platform::Unexpected(gateway::RequestFailure::cancelled()));
        }
    }

    int runningDownloads() const {
        return static_cast<int>(
            std::count_if(downloads.begin(), downloads.end(),
                          [](const DownloadCall& call) { return !call.answer->answered(); }));
    }
    QStringList downloadedIDs() const {
        QStringList ids;
        for (const DownloadCall& call : downloads) {
            ids.append(call.assetID);
        }
        return ids;
    }

    mutable QList<ListCall> lists;
    mutable QList<DownloadCall> downloads;
    mutable QList<StarCall> stars;
    mutable int maxRunningDownloads = 0;
    // A download whose response had already arrived when it was cancelled still delivers it.
    bool downloadsIgnoreCancellation = false;
    // When set, a download whose script gives a result is answered at once (before the call returns).
    std::function<std::optional<DownloadResult>(const QString&)> downloadScript;
};

// Runs the event loop and the thread pool until the answers given so far, and the file writes they start,
// have been taken up.
inline void settle() {
    for (int round = 0; round < 20; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace scripted

}  // namespace velmo::library
