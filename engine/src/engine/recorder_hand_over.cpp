/*
 * Carries the recorder's state from the block to its readers. The render side copies state and
 * events out, together with the number of the last edit applied; the reading side compares that
 * number with the control side's record to choose which view to return.
 */
#include "engine/recorder_hand_over.h"

#include <span>

#include "engine/engine_handle.h"

namespace velmo::engine {

void publish_recorder_state(EngineHandle& engine) noexcept {
    const performance::PerformanceRecorder& recorder = engine.performance;
    RecorderHandOver& hand_over = engine.recorder_hand_over;
    // The events first: a reader that sees the state of this block also sees its events.
    if (recorder.clip_revision() != hand_over.published_clip_revision) {
        hand_over.published_clip_revision = recorder.clip_revision();
        hand_over.chords.publish(std::span(recorder.chord_events()));
        hand_over.sampler_hits.publish(std::span(recorder.sampler_events()));
    }
    RecorderPublished published;
    // Stored together with the flags, so a reader cannot pair a new number with older flags.
    published.edits_applied = hand_over.edits_applied;
    published.loop_ticks = recorder.loop_ticks();
    published.armed = recorder.armed();
    published.recording = recorder.armed() && recorder.recording() && recorder.transport_running();
    hand_over.published.store(published);
}

RecorderView recorder_view(const EngineHandle& engine) noexcept {
    const RecorderRecord record = engine.recorder_hand_over.record.load();
    const RecorderPublished published = engine.recorder_hand_over.published.load();
    // With edit 3 posted and 2 applied, the record's view answers; once 3 is applied, the
    // published state does.
    if (published.edits_applied >= record.edit) {
        return {published.armed, published.recording, false};
    }
    return record.view;
}

}  // namespace velmo::engine
