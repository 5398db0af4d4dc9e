// The stage pipeline: each slot of the ring carries whose turn it is; a thread waits (atomic wait, a futex)
// until its first stage's turn comes round, runs its stages on the chunk and hands the slot on.

#include "mixer/stage_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace velmo::mixer {
namespace {

// Set on every slot's turn when the pipeline stops, so that a thread waiting on any slot wakes and sees it.
constexpr std::uint32_t kStoppedBit = std::uint32_t{1} << 31;

// What the threads start on: they wait until every thread exists, so that a thread that cannot be started
// stops the run before any stage has touched anything.
enum class Gate : std::uint32_t { closed, open, cancelled };

class Ring {
public:
    explicit Ring(std::size_t slots) : turns_(slots), last_(slots, 0) {}

    std::size_t size() const noexcept { return turns_.size(); }

    // Waits until `stage` may take the slot; false when the pipeline stopped first.
    bool wait_for_turn(std::size_t slot, std::uint32_t stage) noexcept {
        std::atomic<std::uint32_t>& turn = turns_[slot];
        for (;;) {
            if (stopped_.load(std::memory_order_acquire)) {
                return false;
            }
            const std::uint32_t now = turn.load(std::memory_order_acquire);
            if (now == stage) {
                return true;
            }
            turn.wait(now, std::memory_order_acquire);
        }
    }

    // Hands the slot, with what the stages wrote into its chunk, to stage `next` (0: free for a new chunk).
    void hand_on(std::size_t slot, std::uint32_t next) noexcept {
        turns_[slot].store(next, std::memory_order_release);
        turns_[slot].notify_all();
    }

    // Whether the chunk in a slot is the stream's last. Written by the first stage before it hands the slot
    // on; read by later stages after they were handed it.
    bool last(std::size_t slot) const noexcept { return last_[slot] != 0; }
    void set_last(std::size_t slot, bool last) noexcept { last_[slot] = last ? 1 : 0; }

    void stop(bool failed) noexcept {
        if (failed) {
            failed_.store(true, std::memory_order_relaxed);
        }
        stopped_.store(true, std::memory_order_release);
        for (std::atomic<std::uint32_t>& turn : turns_) {
            turn.fetch_or(kStoppedBit, std::memory_order_acq_rel);
            turn.notify_all();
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
    std::vector<std::atomic<std::uint32_t>> turns_;
    // One byte per slot (not vector<bool>'s shared bits): stages write and read different slots at once.
    std::vector<unsigned char> last_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> failed_{false};
    std::atomic<Gate> gate_{Gate::closed};
};

// Stages first … end − 1 over one chunk after another, until the last chunk has passed or the pipeline
// stopped.
void run_group(Ring& ring, std::span<const Stage> stages, std::size_t first, std::size_t end) noexcept {
    const auto next = static_cast<std::uint32_t>(end == stages.size() ? 0 : end);
    for (std::size_t chunk = 0;; ++chunk) {
        const std::size_t slot = chunk % ring.size();
        if (!ring.wait_for_turn(slot, static_cast<std::uint32_t>(first))) {
            return;
        }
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
        ring.hand_on(slot, next);
        if (last) {
            return;
        }
    }
}

}  // namespace

PipelineOutcome run_stage_pipeline(std::span<const Stage> stages, std::size_t slots, std::size_t threads) {
    const std::size_t count = stages.size();
    const std::size_t groups = std::clamp<std::size_t>(threads, 1, count);
    Ring ring(std::max<std::size_t>(slots, 1));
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
            workers.emplace_back([&ring, stages, first = bounds[g], end = bounds[g + 1]] {
                if (ring.wait_at_gate()) {
                    run_group(ring, stages, first, end);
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
    run_group(ring, stages, bounds[groups - 1], bounds[groups]);
    for (std::thread& worker : workers) {
        worker.join();
    }
    return ring.failed() ? PipelineOutcome::failed : PipelineOutcome::completed;
}

}  // namespace velmo::mixer
