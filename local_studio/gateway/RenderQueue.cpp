/*
 * Runs jobs one after another: enqueue and each job's completion both call startNext, then
 * announcePlaces, so the line moves without a timer. A job's bytes count from enqueue until it is
 * dropped or done.
 */
#include "local_studio/gateway/RenderQueue.h"

#include "platform/BackgroundWork.h"

namespace velmo::local_studio {

RenderQueue::RenderQueue(qsizetype capacity, qint64 heldBytes)
    : capacity_(capacity), heldBytesLimit_(heldBytes) {
    pool_.setMaxThreadCount(1);
}

RenderQueue::~RenderQueue() {
    pool_.waitForDone();
}

// With a capacity of 3, one running and two waiting jobs refuse a fourth, whatever its size.
bool RenderQueue::admits(qint64 heldBytes) const {
    return waiting_.size() + (running_ ? 1 : 0) < capacity_ && heldBytes_ + heldBytes <= heldBytesLimit_;
}

bool RenderQueue::enqueue(Job job) {
    if (!admits(job.heldBytes)) {
        return false;
    }
    heldBytes_ += job.heldBytes;
    waiting_.append(Waiting{std::move(job)});
    startNext();
    announcePlaces();
    return true;
}

void RenderQueue::startNext() {
    while (!running_ && !waiting_.isEmpty()) {
        Job job = waiting_.takeFirst().job;
        // Asked only when the job's turn comes, so an unwanted job keeps its place and bytes until
        // then.
        if (job.wanted && !job.wanted()) {
            heldBytes_ -= job.heldBytes;
            continue;
        }
        running_ = true;
        current_ = std::move(job);
        if (current_.started) {
            current_.started();
        }
        platform::runInBackground(
            &context_, [work = current_.work] { work(); },
            [this] {
                running_ = false;
                // Moved out first because finished may enqueue, and with running_ already false
                // that starts a job and overwrites current_.
                const Job done = std::move(current_);
                current_ = {};
                heldBytes_ -= done.heldBytes;
                if (done.finished) {
                    done.finished();
                }
                startNext();
                announcePlaces();
            },
            pool_);
    }
}

void RenderQueue::announcePlaces() {
    for (qsizetype place = 0; place < waiting_.size(); ++place) {
        Waiting& entry = waiting_[place];
        if (entry.announcedPlace != place && entry.job.waiting) {
            entry.announcedPlace = place;
            entry.job.waiting(place);
        }
    }
}

}  // namespace velmo::local_studio
