/*
 * Starts a function on its own thread as soon as the object is built and hands its outcome back
 * through join(). The constructor chooses a starting processor; run() then restores the owner's
 * full processor set, calls the function and keeps what it throws in failure_. join() waits for
 * the thread, or calls run() itself if none was started, and only then reads failure_.
 */
#include "render/ParallelStep.h"

#include <utility>

namespace velmo::render {

ParallelStep::ParallelStep(std::function<void()> step) : step_(std::move(step)) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return;
    }
    // Placement only: where the owner's processors cannot be read or it has one, the thread starts wherever
    // the system puts it.
    if (sched_getaffinity(0, sizeof(ownerProcessors_), &ownerProcessors_) == 0) {
        cpu_set_t elsewhere = ownerProcessors_;
        const int current = sched_getcpu();
        if (current >= 0 && current < CPU_SETSIZE && CPU_ISSET(current, &elsewhere) &&
            CPU_COUNT(&elsewhere) > 1) {
            CPU_CLR(current, &elsewhere);
            pthread_attr_setaffinity_np(&attributes, sizeof(elsewhere), &elsewhere);
        }
    } else {
        // An empty set tells run() to leave the thread's affinity alone.
        CPU_ZERO(&ownerProcessors_);
    }
    // The second attempt uses default attributes, so a refused placement does not cost the step
    // its thread.
    threaded_ = pthread_create(&thread_, &attributes, &ParallelStep::run, this) == 0 ||
                pthread_create(&thread_, nullptr, &ParallelStep::run, this) == 0;
    pthread_attr_destroy(&attributes);
}

ParallelStep::~ParallelStep() {
    try {
        join();
    } catch (...) {
        // Reported by join() only to an owner that asks.
    }
}

void ParallelStep::join() {
    if (joined_) {
        return;
    }
    // Set before waiting and rethrowing, so the destructor's call after an explicit join() returns
    // at once and the thread is not joined twice.
    joined_ = true;
    if (threaded_) {
        pthread_join(thread_, nullptr);
    } else {
        run(this);
    }
    if (failure_) {
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

void* ParallelStep::run(void* self) noexcept {
    auto& step = *static_cast<ParallelStep*>(self);
    if (CPU_COUNT(&step.ownerProcessors_) > 0) {
        sched_setaffinity(0, sizeof(step.ownerProcessors_), &step.ownerProcessors_);
    }
    try {
        step.step_();
    } catch (...) {
        step.failure_ = std::current_exception();
    }
    return nullptr;
}

}  // namespace velmo::render
