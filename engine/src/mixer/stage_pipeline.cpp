// The stage pipeline: each group of stages counts the chunks it has finished. A group takes chunk n once
// the group before it has finished n + 1 chunks; the first group takes it once the last group is done with
// the chunk that held its slot before. A group that finds its chunk not ready sleeps on a futex; a group that
// waits longer than it works asks to be woken only when a batch of chunks is ready, so that the group it
// waits for enters the kernel once a batch rather than once a chunk. The slowest group, which its successors
// wait for, then hands most chunks on with one atomic add and one load.

#include "mixer/stage_pipeline.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <exception>
#include <limits>
#include <thread>
#include <vector>

namespace velmo::mixer {
namespace {

// Sleeps while `word` holds `value` (or until a spurious wake), straight in the kernel: std::atomic's wait
// first yields the processor a few times, which on a busy machine hands it to another process just before
// the chunk arrives.
void sleep_while(const std::atomic<std::uint32_t>& word, std::uint32_t value) noexcept {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr,
            nullptr, 0);
}
void wake_sleepers(const std::atomic<std::uint32_t>& word) noexcept {
    syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}

// Set on every group's count when the pipeline stops, so that a group waiting on any count wakes and sees
// it. Counts stay below it (kMaxChunks).
constexpr std::uint32_t kStoppedBit = std::uint32_t{1} << 31;
constexpr std::uint32_t kMaxChunks = kStoppedBit - 1;
// Where no group waits for a count.
constexpr std::uint32_t kNoWaiter = std::numeric_limits<std::uint32_t>::max();

// What the threads start on: they wait until every thread exists, so that a thread that cannot be started
// stops the run before any stage has touched anything.
enum class Gate : std::uint32_t { closed, open, cancelled };

// One group's finished chunks, and the count at which the one group that waits for it wants to be woken.
// On a cache line of its own, away from the counts of the groups beside it.
struct alignas(64) Progress {
    std::atomic<std::uint32_t> done{0};
    std::atomic<std::uint32_t> wake_at{kNoWaiter};
};

class Ring {
public:
    Ring(std::size_t slots, std::size_t groups)
        : slots_(slots),
          // The largest batch that cannot deadlock: while every group waits, group g > 0 is fewer than
          // `batch` chunks behind the one before it and the first is more than slots − batch ahead of the
          // last, which slots ≥ groups × (batch − 1) + 1 rules out.
          batch_(static_cast<std::uint32_t>(std::min(kPipelineBatch, (slots - 1) / groups + 1))),
          progress_(groups),
          last_(slots, 0) {}

    std::size_t size() const noexcept { return slots_; }

    // Waits until `group` may take chunk `chunk`, asleep until a batch is ready when it `gathers`; false
    // when the pipeline stopped first.
    bool wait_for_chunk(std::size_t group, std::uint32_t chunk, bool gathers) noexcept {
        const std::uint32_t extra = gathers ? batch_ - 1 : 0;
        if (group > 0) {
            return wait_until(progress_[group - 1], chunk + 1, chunk + 1 + extra);
        }
        // The first group refills a slot once the last group is done with it; it never asks for a slot
        // of a chunk it has not filled yet.
        const std::uint32_t needed = chunk + 1 > slots_ ? chunk + 1 - static_cast<std::uint32_t>(slots_) : 0;
        return wait_until(progress_.back(), needed, std::min(needed + extra, chunk));
    }

    // Counts one more chunk finished by `group`, with what its stages wrote into it, and wakes the group
    // waiting for it once its batch is complete, or at the stream's last chunk whatever the batch.
    void finish_chunk(std::size_t group, bool last) noexcept {
        Progress& progress = progress_[group];
        const std::uint32_t done = (progress.done.fetch_add(1, std::memory_order_seq_cst) + 1) & ~kStoppedBit;
        if (last || progress.wake_at.load(std::memory_order_seq_cst) <= done) {
            wake_sleepers(progress.done);
        }
    }

    // Whether the chunk in a slot is the stream's last. Written by the first stage before its group
    // counts the chunk finished; read by later stages after they waited for that count.
    bool last(std::size_t slot) const noexcept { return last_[slot] != 0; }
    void set_last(std::size_t slot, bool last) noexcept { last_[slot] = last ? 1 : 0; }

    void stop(bool failed) noexcept {
        if (failed) {
            failed_.store(true, std::memory_order_relaxed);
        }
        for (Progress& progress : progress_) {
            progress.done.fetch_or(kStoppedBit, std::memory_order_acq_rel);
            wake_sleepers(progress.done);
        }
    }
    bool failed() const noexcept { return failed_.load(std::memory_order_relaxed); }

    bool wait_at_gate() noexcept {
        for (;;) {
            const Gate now = gate_.load(std::memory_order_acquire);
            if (now != Gate::closed) {
                return now == Gate::open;
            }
            gate_.wait(now, std::memory_order_acquire);
        }
    }
    void set_gate(Gate gate) noexcept {
        gate_.store(gate, std::memory_order_release);
        gate_.notify_all();
    }

private:
    // Until `from` has finished `needed` chunks, asleep until it has finished `wanted` (≥ needed) or
    // reached its last chunk. The waiter's wish and the producer's count are each stored before the other
    // is read (both sequentially consistent), so either the waiter sees the count or the producer the wish.
    static bool wait_until(Progress& from, std::uint32_t needed, std::uint32_t wanted) noexcept {
        for (;;) {
            std::uint32_t now = from.done.load(std::memory_order_acquire);
            if ((now & kStoppedBit) != 0) {
                return false;
            }
            if (now >= needed) {
                return true;
            }
            from.wake_at.store(wanted, std::memory_order_seq_cst);
            now = from.done.load(std::memory_order_seq_cst);
            if ((now & kStoppedBit) == 0 && now < needed) {
                sleep_while(from.done, now);
            }
            from.wake_at.store(kNoWaiter, std::memory_order_relaxed);
        }
    }

    std::size_t slots_;
    std::uint32_t batch_;
    std::vector<Progress> progress_;
    // One byte per slot (not vector<bool>'s shared bits): stages write and read different slots at once.
    std::vector<unsigned char> last_;
    std::atomic<bool> failed_{false};
    std::atomic<Gate> gate_{Gate::closed};
};

// Whether a group gathers batches: only while it waits longer for its chunks than it works on them, so it
// is not the pipeline's slowest group, whose every idle moment would lengthen the run. Averaged over a few
// chunks, so that one late chunk does not flip it.
class Gathering {
public:
    using Clock = std::chrono::steady_clock;

    bool gathers() const noexcept { return waited_ > worked_; }
    void waited(Clock::duration time) noexcept { waited_ += (to_ns(time) - waited_) / 4; }
    void worked(Clock::duration time) noexcept { worked_ += (to_ns(time) - worked_) / 4; }

private:
    static double to_ns(Clock::duration time) noexcept {
        return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(time).count());
    }

    double waited_ = 0.0;
    double worked_ = 0.0;
};

// Group `group`, stages first … end − 1, over one chunk after another, until the last chunk has passed or
// the pipeline stopped.
void run_group(Ring& ring, std::span<const Stage> stages, std::size_t group, std::size_t first,
               std::size_t end) noexcept {
    Gathering gathering;
    for (std::uint32_t chunk = 0;; ++chunk) {
        if (chunk == kMaxChunks) {
            // A stream that never says last outgrows the counts; only the first group gets here.
            ring.stop(true);
            return;
        }
        const std::size_t slot = chunk % ring.size();
        const Gathering::Clock::time_point asked = Gathering::Clock::now();
        if (!ring.wait_for_chunk(group, chunk, gathering.gathers())) {
            return;
        }
        const Gathering::Clock::time_point taken = Gathering::Clock::now();
        gathering.waited(taken - asked);
        bool last = first > 0 && ring.last(slot);
        for (std::size_t stage = first; stage < end; ++stage) {
            StageResult result = StageResult::failed;
            try {
                result = stages[stage](slot);
            } catch (...) {
                // A stage that throws on a thread of its own would end the process; it fails the run instead.
            }
            if (result == StageResult::failed) {
                ring.stop(true);
                return;
            }
            if (stage == 0) {
                last = result == StageResult::last;
                ring.set_last(slot, last);
            }
        }
        gathering.worked(Gathering::Clock::now() - taken);
        ring.finish_chunk(group, last);
        if (last) {
            return;
        }
    }
}

}  // namespace

PipelineOutcome run_stage_pipeline(std::span<const Stage> stages, std::size_t slots, std::size_t threads) {
    const std::size_t count = stages.size();
    const std::size_t groups = std::clamp<std::size_t>(threads, 1, count);
    Ring ring(std::max<std::size_t>(slots, 1), groups);
    // Group g runs stages bounds[g] … bounds[g + 1] − 1; the first count % groups groups take one more.
    std::vector<std::size_t> bounds(groups + 1, 0);
    for (std::size_t g = 0; g < groups; ++g) {
        bounds[g + 1] = bounds[g] + count / groups + (g < count % groups ? 1 : 0);
    }

    // The caller runs the last group, so whatever the last stage does (writing a file, say) stays on its
    // thread. A new thread starts with its creator's floating-point environment (flush-to-zero included),
    // so every stage computes as it would on the caller's thread.
    std::vector<std::thread> workers;
    workers.reserve(groups - 1);
    try {
        for (std::size_t g = 0; g + 1 < groups; ++g) {
            workers.emplace_back([&ring, stages, g, first = bounds[g], end = bounds[g + 1]] {
                if (ring.wait_at_gate()) {
                    run_group(ring, stages, g, first, end);
                }
            });
        }
    } catch (...) {
        ring.set_gate(Gate::cancelled);
        for (std::thread& worker : workers) {
            worker.join();
        }
        return PipelineOutcome::not_started;
    }
    ring.set_gate(Gate::open);
    run_group(ring, stages, groups - 1, bounds[groups - 1], bounds[groups]);
    for (std::thread& worker : workers) {
        worker.join();
    }
    return ring.failed() ? PipelineOutcome::failed : PipelineOutcome::completed;
}

}  // namespace velmo::mixer
