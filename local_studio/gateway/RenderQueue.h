#pragma once

// The stand-in gateway's queue of audio to make: one job at a time on a worker thread of its own, so the
// event loop (and with it the application in the launcher) stays free while audio renders. Every job still
// waiting is told its place in line whenever that changes (0: next), as the real gateway reports queue
// positions; a job its client gave up on before it started is dropped. It holds at most `capacity` jobs,
// waiting and running, and the audio they hold while they wait (each job says how much) at most
// `heldBytes` all together; it refuses more, so a client cannot make it hold audio without bound.
//
// Thread: the GUI thread; only each job's `work` runs on the worker.

#include <QList>
#include <QObject>
#include <QThreadPool>

#include <functional>

namespace velmo::local_studio {

class RenderQueue {
public:
    struct Job {
        // Runs on the worker thread; it must touch nothing but what it owns or shares thread-safely.
        std::function<void()> work;
        // The rest run on the GUI thread.
        std::function<void(qint64 place)> waiting;
        std::function<void()> started;
        std::function<void()> finished;
        // False when the job's result is no longer wanted.
        std::function<bool()> wanted;
        // The memory the job holds until it has run: the audio it starts from, when it holds that itself.
        qint64 heldBytes = 0;
    };

    RenderQueue(qsizetype capacity, qint64 heldBytes);
    ~RenderQueue();

    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // Whether another job holding `heldBytes` would be taken.
    bool admits(qint64 heldBytes) const;
    // Queues the job; false, and the job dropped, when the queue does not admit it.
    [[nodiscard]] bool enqueue(Job job);

private:
    struct Waiting {
        Job job;
        qint64 announcedPlace = -1;
    };

    void startNext();
    void announcePlaces();

    // Receives the worker's "done" on the GUI thread; declared before the pool, so the pool (which waits
    // for the running job) goes first.
    qsizetype capacity_;
    qint64 heldBytesLimit_;
    // What the jobs waiting and running hold.
    qint64 heldBytes_ = 0;
    QObject context_;
    QThreadPool pool_;
    QList<Waiting> waiting_;
    Job current_;
    bool running_ = false;
};

}  // namespace velmo::local_studio
