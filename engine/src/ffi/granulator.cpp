// The granulator: its source buffer, parameters, seed and grain clouds. Parameter targets are single words;
// the source, the seed and the cloud belong to the block, so those calls post edits it takes at its start,
// and a replaced source comes back to be released here, on the control side. The source's size is answered
// from the control side's record, the sounding grains from what the block published.

#include <limits>
#include <span>

#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {}  // namespace
}  // namespace velmo::ffi

using namespace velmo::ffi;

extern "C" {

bool velmo_engine_granulator_set_buffer(EngineHandle* handle, const float* samples, uint32_t count,
                                        float sample_rate) {
    if (samples == nullptr || count == 0 || !buffer_rate_accepted(sample_rate)) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        velmo::instruments::SampleBufferResult built =
            velmo::instruments::SampleBuffer::from_mono(std::span<const float>(samples, count), sample_rate);
        if (!built.ok()) {
            return false;
        }
        const velmo::instruments::SharedSampleBuffer& source = built.buffer;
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
        const std::lock_guard<std::mutex> lock(engine.control_side.mutex);
        engine.control_side.grain_source_frames = frames;
        engine.control_side.grain_source_rate = rate;
        return true;
    });
}

uint32_t velmo_engine_granulator_buffer_len(const EngineHandle* handle) {
    return with_engine(handle, uint32_t{0}, [&](EngineHandle& engine) {
        const std::lock_guard<std::mutex> lock(engine.control_side.mutex);
        return engine.control_side.grain_source_frames;
    });
}

float velmo_engine_granulator_buffer_sample_rate(const EngineHandle* handle) {
    return with_engine(handle, 0.0f, [&](EngineHandle& engine) {
        const std::lock_guard<std::mutex> lock(engine.control_side.mutex);
        return engine.control_side.grain_source_rate;
    });
}

void velmo_engine_granulator_set_param(EngineHandle* handle, uint32_t param, float value) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (param < velmo::instruments::kGranulatorParameterCount) {
            engine.granulator.set_parameter(param, value);
        }
    });
}

float velmo_engine_granulator_get_param(const EngineHandle* handle, uint32_t param) {
    constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
    return with_engine(handle, kNoValue, [&](EngineHandle& engine) {
        return param < velmo::instruments::kGranulatorParameterCount
                   ? engine.granulator.params()[param].target()
                   : kNoValue;
    });
}

void velmo_engine_granulator_snap_params(EngineHandle* handle) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        post_edit(engine, [](EngineHandle& target) noexcept { target.granulator.snap_params(); });
    });
}

void velmo_engine_granulator_set_seed(EngineHandle* handle, uint32_t seed) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        post_edit(engine, [seed](EngineHandle& target) noexcept { target.granulator.set_seed(seed); });
    });
}

void velmo_engine_granulator_trigger(EngineHandle* handle, float velocity) {
    // The cloud starts at the engine's running time and lasts 50 + 7,950 × p² ms (p = cloud duration).
    with_engine_void(handle, [&](EngineHandle& engine) {
        post_edit(engine, [velocity](EngineHandle& target) noexcept {
            target.granulator.trigger_with_velocity(target.time, velocity);
        });
    });
}

uint32_t velmo_engine_granulator_active_grain_count(const EngineHandle* handle) {
    return with_engine(handle, uint32_t{0}, [&](EngineHandle& engine) {
        return engine.published_active_grains.load(std::memory_order_relaxed);
    });
}

}  // extern "C"
