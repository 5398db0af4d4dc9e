#pragma once

// Keeps the entry points that edit or read what a block walks in place (channel instruments and blend
// corners, sequencer steps, LFO routes and phases, sampler racks, chord voices, the granulator's source and
// cloud, the performance recorder, the MIDI event list, the global effects' state) apart from the block
// render of the same engine.
//
// The render thread takes the lock for the length of each block and only ever tries: when a control-side
// edit holds it, or a control thread is waiting for it, the block renders silence instead of waiting, and
// nothing in the engine advances. Control threads announce that they wait, spin briefly and then yield until
// they have it, so an edit lands between two blocks. Callers that serialise such edits with their renders,
// as the interface asks, never meet either case; a caller that does not gets a silent block, never a torn
// structure.

#include <atomic>
#include <thread>

namespace velmo::engine {

class StructureLock {
public:
    // Thread: render. Never waits. False while a control thread holds the lock or waits for it.
    bool try_lock_for_block() noexcept {
        if (waiting_.load(std::memory_order_acquire) > 0) {
            return false;
        }
        return !locked_.exchange(true, std::memory_order_acquire);
    }

    // Thread: control. Waits (spinning, then yielding) until no block renders.
    void lock() noexcept {
        waiting_.fetch_add(1, std::memory_order_acq_rel);
        int spins = 0;
        while (locked_.exchange(true, std::memory_order_acquire)) {
            if (++spins > kSpinsBeforeYield) {
                std::this_thread::yield();
            }
        }
        waiting_.fetch_sub(1, std::memory_order_acq_rel);
    }

    void unlock() noexcept { locked_.store(false, std::memory_order_release); }

private:
    static constexpr int kSpinsBeforeYield = 64;

    // An atomic bool rather than std::atomic_flag: ThreadSanitizer follows its exchange and store, so the
    // order the lock gives is visible to it.
    std::atomic<bool> locked_{false};
    std::atomic<int> waiting_{0};
};

// Holds the lock on the control side for a scope.
class StructureGuard {
public:
    explicit StructureGuard(StructureLock& lock) noexcept : lock_(lock) { lock_.lock(); }
    ~StructureGuard() { lock_.unlock(); }
    StructureGuard(const StructureGuard&) = delete;
    StructureGuard& operator=(const StructureGuard&) = delete;

private:
    StructureLock& lock_;
};

// Holds the lock for one block on the render side, when it could be had.
class BlockHold {
public:
    explicit BlockHold(StructureLock& lock) noexcept : lock_(lock), held_(lock.try_lock_for_block()) {}
    ~BlockHold() {
        if (held_) {
            lock_.unlock();
        }
    }
    BlockHold(const BlockHold&) = delete;
    BlockHold& operator=(const BlockHold&) = delete;

    bool held() const noexcept { return held_; }

private:
    StructureLock& lock_;
    bool held_;
};

}  // namespace velmo::engine
