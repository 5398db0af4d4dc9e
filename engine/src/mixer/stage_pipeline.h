#pragma once

// Runs a chain of stages over a ring of chunk slots, the stages spread over several threads: the first stage
// fills slot 0, 1, 2, … in turn and says which chunk is the last; every later stage takes each chunk after
// the stage before it has finished with it, and the slot is free again once the last stage is done. Each
// stage sees every chunk, in order, exactly once, so what it computes does not depend on how many threads
// run the chain. Only an offline render uses it: its threads wait for each other.
//
// Threads: the caller runs the last group of stages and starts one thread for each earlier group, which
// starts with the caller's floating-point environment; all of them have ended when run_stage_pipeline
// returns. A stage touches only its own state and the slot it has been handed, which the hand-over (release
// and acquire on the slot's turn) makes visible to the next stage.

#include <cstddef>
#include <functional>
#include <span>

namespace velmo::mixer {

// What a stage reports for a chunk. Only the first stage says last (after filling the final chunk); any
// stage may fail, which stops every stage at its next chunk.
enum class StageResult { more, last, failed };

// A stage's work on one slot of the ring (0 … slots − 1).
using Stage = std::function<StageResult(std::size_t slot)>;

enum class PipelineOutcome {
    completed,
    failed,
    // No thread could be started: no stage has run, so the caller can still run the work another way.
    not_started,
};

// The most chunks a thread that waits longer than it works lets gather before it is woken: the thread it
// waits for then enters the kernel to wake it once for that many chunks. A ring of threads ×
// (kPipelineBatch − 1) + 1 slots or more gathers whole batches; a smaller one gathers fewer.
inline constexpr std::size_t kPipelineBatch = 3;

// Runs `stages` (at least one) over a ring of `slots` slots (at least one) on `threads` threads (1 … the
// stage count), consecutive stages grouped onto a thread as evenly as the count allows. A first stage that
// has not said last after 2³¹ − 2 chunks fails the run. Thread: the owner of everything the stages touch.
PipelineOutcome run_stage_pipeline(std::span<const Stage> stages, std::size_t slots, std::size_t threads);

}  // namespace velmo::mixer
