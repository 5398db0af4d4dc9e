#pragma once

// One step of a render that runs on a thread of its own while the caller does another, such as building the
// engine while the clip decodes. The thread starts on another processor than the caller's where the caller
// may run on more than one: Linux queues a new thread on its creator's processor, where it would only start
// once the creator blocks, which would put the two steps one after the other again. Once running, the step
// may move to any processor the caller may use.
//
// Thread: one owner, which must call join() before it reads what the step wrote. The step runs on its own
// thread, or on the owner's inside join() where no thread can be started.

#include <pthread.h>
#include <sched.h>

#include <exception>
#include <functional>

namespace velmo::render {

class ParallelStep {
public:
    explicit ParallelStep(std::function<void()> step);
    ParallelStep(const ParallelStep&) = delete;
    ParallelStep& operator=(const ParallelStep&) = delete;
    // Waits for the step; what it threw is dropped (join() reports it).
    ~ParallelStep();

    // Waits for the step to end and rethrows what it threw.
    void join();

private:
    static void* run(void* self) noexcept;

    std::function<void()> step_;
    // The processors the owner may use, which the step's thread takes as its own once it runs.
    cpu_set_t ownerProcessors_{};
    bool threaded_ = false;
    bool joined_ = false;
    pthread_t thread_{};
    std::exception_ptr failure_;
};

}  // namespace velmo::render
