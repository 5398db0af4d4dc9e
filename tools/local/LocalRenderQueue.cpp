/*
 * Runs jobs one at a time in the order they were added. enqueue and the end of a job both lead to
 * startNext, which hands the first job still wanted to the pool, and then to announcePlaces. The
 * work itself runs on the pool's thread; its end is posted to context_, so finished() and the
 * start of the next job run on that object's thread.
 */
#include "LocalRenderQueue.h"

namespace velmo::tools::local {

LocalRenderQueue::LocalRenderQueue() {
    pool_.setMaxThreadCount(1);
}

LocalRenderQueue::~LocalRenderQueue() {
    pool_.waitForDone();
}

void LocalRenderQueue::enqueue(Job job) {
    waiting_.append(Waiting{std::move(job)});
    startNext();
    announcePlaces();
}

void LocalRenderQueue::startNext() {
    while (!running_ && !waiting_.isEmpty()) {
        Job job = waiting_.takeFirst().job;
        if (job.wanted && !job.wanted()) {
            // A job no longer wanted is dropped here and gets neither started() nor finished().
            continue;
        }
        running_ = true;
        current_ = std::move(job);
        if (current_.started) {
            current_.started();
        }
        pool_.start([this, work = current_.work] {
            work();
            QMetaObject::invokeMethod(
                &context_,
                [this] {
                    running_ = false;
                    // Moved out before finished() runs, because that callback may enqueue and so
                    // fill current_ with the next job.
                    const Job done = std::move(current_);
                    current_ = {};
                    if (done.finished) {
                        done.finished();
                    }
                    startNext();
                    announcePlaces();
                },
                Qt::QueuedConnection);
        });
    }
}

void LocalRenderQueue::announcePlaces() {
    for (qsizetype place = 0; place < waiting_.size(); ++place) {
        Waiting& entry = waiting_[place];
        if (entry.announcedPlace != place && entry.job.waiting) {
            entry.announcedPlace = place;
            entry.job.waiting(place);
        }
    }
}

}  // namespace velmo::tools::local
