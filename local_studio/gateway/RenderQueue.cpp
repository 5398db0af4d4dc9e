#include "local_studio/gateway/RenderQueue.h"

#include "platform/BackgroundWork.h"

namespace velmo::local_studio {

RenderQueue::RenderQueue(qsizetype capacity) : capacity_(capacity) {
    pool_.setMaxThreadCount(1);
}

RenderQueue::~RenderQueue() {
    pool_.waitForDone();
}

bool RenderQueue::isFull() const {
    return waiting_.size() + (running_ ? 1 : 0) >= capacity_;
}

bool RenderQueue::enqueue(Job job) {
    if (isFull()) {
        return false;
    }
    waiting_.append(Waiting{std::move(job)});
    startNext();
    announcePlaces();
    return true;
}

void RenderQueue::startNext() {
    while (!running_ && !waiting_.isEmpty()) {
        Job job = waiting_.takeFirst().job;
        if (job.wanted && !job.wanted()) {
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
                const Job done = std::move(current_);
                current_ = {};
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
