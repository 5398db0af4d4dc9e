/*
 * Builds granulator edits on the calling control thread and posts them for the block to run on its
 * own granulator. Only a new source leaves a trace on the control side: its frame count and rate
 * are recorded once the post succeeds, and the two getters answer from that record without
 * touching the granulator.
 */
#include "engine/granulator_control.h"

#include <mutex>
#include <utility>

#include "engine/mailbox.h"

namespace velmo::engine {

bool set_granulator_source(EngineHandle& engine, std::span<const float> samples, float sample_rate) {
    instruments::SampleBufferResult built = instruments::SampleBuffer::from_mono(samples, sample_rate);
    if (!built.ok()) {
        return false;
    }
    // A reference into `built`, so the frame count and rate have to be copied out before the
    // capture below moves the buffer away; `source` is not to be used after that.
    const instruments::SharedSampleBuffer& source = built.buffer;
    const auto frames = static_cast<std::uint32_t>(source->frame_count());
    const float rate = source->sample_rate();
    // The previous source comes back in the edit and is released on a control thread.
    const bool posted =
        post_edit(engine, [buffer = std::move(built.buffer)](EngineHandle& target) mutable noexcept {
            target.granulator.set_buffer(buffer);
        });
    if (!posted) {
        return false;
    }
    // Reached only after a successful post, so a refused buffer or a full mailbox leaves the old
    // size on record.
    const std::lock_guard<realtime::SpinLock> lock(engine.control_side.lock);
    engine.control_side.grain_source_frames = frames;
    engine.control_side.grain_source_rate = rate;
    return true;
}

std::uint32_t granulator_source_frames(EngineHandle& engine) {
    const std::lock_guard<realtime::SpinLock> lock(engine.control_side.lock);
    return engine.control_side.grain_source_frames;
}

float granulator_source_rate(EngineHandle& engine) {
    const std::lock_guard<realtime::SpinLock> lock(engine.control_side.lock);
    return engine.control_side.grain_source_rate;
}

void snap_granulator_params(EngineHandle& engine) {
    post_edit(engine, [](EngineHandle& target) noexcept { target.granulator.snap_params(); });
}

void set_granulator_seed(EngineHandle& engine, std::uint32_t seed) {
    post_edit(engine, [seed](EngineHandle& target) noexcept { target.granulator.set_seed(seed); });
}

void trigger_granulator(EngineHandle& engine, float velocity) {
    post_edit(engine, [velocity](EngineHandle& target) noexcept {
        target.granulator.trigger_with_velocity(target.time, velocity);
    });
}

}  // namespace velmo::engine
