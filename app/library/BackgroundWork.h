#pragma once

// Blocking work of the library (decoding a preview, writing a downloaded file) runs on the global thread pool
// while the coroutine that asked for it waits on the GUI thread. The work is detached: once it has begun, it
// runs to its end even when nobody is left to take its result.

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <utility>

namespace velmo::library {

// Thread: the GUI thread. `work` runs on a pool thread and must touch nothing the GUI thread owns.
template <typename Result, typename Work>
QCoro::Task<Result> runInBackground(Work work) {
    // Wrapped in an optional because a future's results need not be default-constructible.
    auto promise = std::make_shared<QPromise<std::optional<Result>>>();
    QFuture<std::optional<Result>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(std::optional<Result>(work()));
        promise->finish();
    });
    std::optional<Result> result = co_await future;
    co_return std::move(*result);
}

}  // namespace velmo::library
