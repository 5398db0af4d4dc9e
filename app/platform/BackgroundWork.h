#pragma once

// Blocking work (decoding a file, writing a download, rendering stems) runs on a thread pool while the GUI
// thread stays free; results come back on the thread that asked, as a coroutine's result or a queued call.
// The work is detached: once it has begun, it runs to its end even when nobody is left to take its result.
//
// Every hand-over between threads here goes through Qt's own queues (the pool's, a posted event, a future's
// result), whose locks ThreadSanitizer cannot see: Debian's Qt is not built with it. So each hand-over is
// also marked for it, release on the sending side and acquire on the receiving one, as the lock inside Qt
// does; in other builds the marks are nothing.
//
// Thread: startOnThreadPool and runInBackground on any thread with an event loop (the GUI thread); the work
// on a pool thread, where it must touch nothing the asking thread owns. postTo on any thread; the call runs
// on the thread of `context`.

#include "platform/ThreadHandOver.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmo::platform {

namespace detail {

// The token of the pools' queues. A pool thread takes its hand-over before it reads anything of the task,
// even which pool it was queued on, so the token cannot come from the task itself: one token for every pool,
// which orders submissions and starts as the lock inside a pool's queue does.
inline const char queuedOnPool = 0;

}  // namespace detail

// Queues `work` on `pool` (the global pool unless another is given).
template <typename Work>
void startOnThreadPool(Work work, QThreadPool& pool = *QThreadPool::globalInstance()) {
    // The task is built before the hand-over is marked, so what it captured is covered by the mark.
    std::function<void()> task = [work = std::move(work)]() mutable {
        takeOver(&detail::queuedOnPool);
        work();
    };
    handOver(&detail::queuedOnPool);
    pool.start(std::move(task));
}

// Runs `work` on `pool` and then `deliver` with its result (none for a void `work`) on the thread of
// `context`, from its event loop; `deliver` is not called when `context` is gone by then. Thread: the thread
// of `context`.
template <typename Work, typename Deliver>
void runInBackground(QObject* context, Work work, Deliver deliver,
                     QThreadPool& pool = *QThreadPool::globalInstance()) {
    using Result = std::invoke_result_t<Work&>;
    // The result travels beside the future, not in a queued call: what Qt copies into a queued call is copied
    // after any mark this side could set.
    using Outcome = std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>>;
    auto outcome = std::make_shared<Outcome>();
    auto done = std::make_shared<QPromise<void>>();
    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher,
                     [watcher, outcome, deliver = std::move(deliver)]() mutable {
                         takeOver(outcome.get());
                         watcher->deleteLater();
                         if constexpr (std::is_void_v<Result>) {
                             deliver();
                         } else {
                             deliver(std::move(**outcome));
                         }
                     });
    watcher->setFuture(done->future());
    done->start();
    startOnThreadPool(
        [outcome, done, work = std::move(work)]() mutable {
            if constexpr (std::is_void_v<Result>) {
                work();
                *outcome = true;
            } else {
                outcome->emplace(work());
            }
            handOver(outcome.get());
            done->finish();
        },
        pool);
}

// Runs `work` on the global pool and gives its result to the coroutine that awaits this task.
template <typename Result, typename Work>
QCoro::Task<Result> runInBackground(Work work) {
    // The result is kept beside the future rather than in it, so that it is read only once its hand-over has
    // been taken; an optional because a result need not be default-constructible.
    auto outcome = std::make_shared<std::optional<Result>>();
    auto done = std::make_shared<QPromise<void>>();
    QFuture<void> finished = done->future();
    done->start();
    startOnThreadPool([outcome, done, work = std::move(work)]() mutable {
        outcome->emplace(work());
        handOver(outcome.get());
        done->finish();
    });
    co_await finished;
    takeOver(outcome.get());
    Result result = std::move(**outcome);
    co_return result;
}

}  // namespace velmo::platform
