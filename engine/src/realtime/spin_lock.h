#pragma once

// The one kind of lock the control side takes: around a family's mirrors and the post that matches them
// (MixerControl's, the engine's control-side records, an engine's instruments, a mixer graph's layout). Every
// instance belongs to one engine; none is process-wide. It is an atomic flag, not a std::mutex, because some
// posters may be called from the render thread (MixerControl's try_set_bpm and try_transport_seek), which may
// only ever try it, and a mutex's unlock can enter the kernel to wake a waiter; control threads spin briefly
// and then yield until they get it. The render thread's pick-up never touches it.

#include <atomic>
#include <thread>

namespace velmo::realtime {

class SpinLock {
public:
    SpinLock() noexcept = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    // Thread: any. Real-time safe: one atomic exchange, never waits.
    bool try_lock() noexcept { return !flag_.test_and_set(std::memory_order_acquire); }

    // Thread: control (never the render thread). Spins a little (the holder's critical sections are a few
    // hundred nanoseconds), then yields its time slice between attempts.
    void lock() noexcept {
        int spins = 0;
        while (!try_lock()) {
            if (++spins < kSpinsBeforeYield) {
                // Wait on a plain load so the waiting core does not keep stealing the cache line.
                while (flag_.test(std::memory_order_relaxed) && ++spins < kSpinsBeforeYield) {
                }
            } else {
                std::this_thread::yield();
            }
        }
    }

    // Thread: the holder. Real-time safe.
    void unlock() noexcept { flag_.clear(std::memory_order_release); }

private:
    static constexpr int kSpinsBeforeYield = 256;

    std::atomic_flag flag_;
};

}  // namespace velmo::realtime
