/*
 * Changes the performance recorder by posting edits to the block, and keeps the control side's
 * record in step with what was posted. Arming and clearing share one path that numbers the edit
 * and predicts the view it leaves; the record mode needs no number. In both cases the record is
 * stored only after the post succeeded.
 */
#include "engine/recorder_control.h"

#include <mutex>

#include "engine/mailbox.h"
#include "engine/recorder_hand_over.h"

namespace velmo::engine {
namespace {

// Posts `edit(recorder)` for the block and records the view it leaves, `leaves(view as seen now)`, with the
// edit's number.
template <typename Leaves, typename Edit>
void edit_recorder(EngineHandle& engine, Leaves leaves, Edit edit) {
    RecorderHandOver& hand_over = engine.recorder_hand_over;
    const std::lock_guard<realtime::SpinLock> lock(engine.control_side.lock);
    // Numbers only grow: one that a refused post used up is simply never published.
    const std::uint64_t number = hand_over.next_edit++;
    // Loaded whole, so the record mode survives the store below.
    RecorderRecord record = hand_over.record.load();
    // Builds on the view as seen now, so edits add up before the block runs: clearing and then
    // arming leaves a view both cleared and armed.
    record.view = leaves(recorder_view(engine));
    record.edit = number;
    const bool posted = post_edit(engine, [number, edit](EngineHandle& target) noexcept {
        edit(target.performance);
        target.recorder_hand_over.edits_applied = number;
    });
    if (posted) {
        // If the block has already applied the edit, its published number is not below this one,
        // and readers take the published state.
        hand_over.record.store(record);
    }
}

}  // namespace

void set_recorder_armed(EngineHandle& engine, bool armed) {
    edit_recorder(
        engine,
        [armed](RecorderView seen) {
            // Asking again for the current state leaves a running pass shown as recording.
            if (seen.armed != armed) {
                seen.armed = armed;
                seen.recording = false;
            }
            return seen;
        },
        [armed](performance::PerformanceRecorder& recorder) { recorder.set_armed(armed); });
}

void set_recorder_one_pass(EngineHandle& engine, bool one_pass) {
    const std::lock_guard<realtime::SpinLock> lock(engine.control_side.lock);
    const bool posted = post_edit(
        engine, [one_pass](EngineHandle& target) noexcept { target.performance.set_one_pass(one_pass); });
    if (posted) {
        RecorderRecord record = engine.recorder_hand_over.record.load();
        record.one_pass = one_pass;
        engine.recorder_hand_over.record.store(record);
    }
}

void clear_recorder_clip(EngineHandle& engine) {
    edit_recorder(
        engine,
        [](RecorderView seen) {
            seen.clip_cleared = true;
            return seen;
        },
        [](performance::PerformanceRecorder& recorder) { recorder.clear_clip(); });
}

}  // namespace velmo::engine
