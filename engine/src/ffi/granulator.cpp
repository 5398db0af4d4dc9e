// The granulator: its source buffer, parameters, seed and grain clouds. Parameter targets are single words;
// the source, the seed, the cloud and the readings of its grains belong to the block, so those calls hold the
// structure lock. A replaced source is released here, on the control side.

#include <limits>
#include <span>

#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

namespace granular = instruments::granulator;

}  // namespace
}  // namespace velmo::ffi

using namespace velmo::ffi;

extern "C" {

bool velmo_engine_granulator_set_buffer(EngineHandle* handle, const float* samples, uint32_t count,
                                        float sample_rate) {
    if (samples == nullptr || count == 0 || !buffer_rate_accepted(sample_rate)) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        granular::SampleBufferResult built =
            granular::SampleBuffer::from_mono(std::span<const float>(samples, count), sample_rate);
        if (!built.ok()) {
            return false;
        }
        // Declared before the guard: the previous source comes back in it and is released after the lock.
        granular::SharedSampleBuffer buffer = std::move(built.buffer);
        const StructureGuard guard(engine.structure_lock);
        engine.granulator.set_buffer(buffer);
        return true;
    });
}

uint32_t velmo_engine_granulator_buffer_len(const EngineHandle* handle) {
    return with_structure(handle, uint32_t{0}, [&](EngineHandle& engine) {
        return static_cast<uint32_t>(engine.granulator.buffer()->frame_count());
    });
}

float velmo_engine_granulator_buffer_sample_rate(const EngineHandle* handle) {
    return with_structure(handle, 0.0f,
                          [&](EngineHandle& engine) { return engine.granulator.buffer()->sample_rate(); });
}

void velmo_engine_granulator_set_param(EngineHandle* handle, uint32_t param, float value) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (param < granular::kParameterCount) {
            engine.granulator.set_parameter(param, value);
        }
    });
}

float velmo_engine_granulator_get_param(const EngineHandle* handle, uint32_t param) {
    constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
    return with_engine(handle, kNoValue, [&](EngineHandle& engine) {
        return param < granular::kParameterCount ? engine.granulator.params()[param].target() : kNoValue;
    });
}

void velmo_engine_granulator_snap_params(EngineHandle* handle) {
    with_structure_void(handle, [&](EngineHandle& engine) { engine.granulator.snap_params(); });
}

void velmo_engine_granulator_set_seed(EngineHandle* handle, uint32_t seed) {
    with_structure_void(handle, [&](EngineHandle& engine) { engine.granulator.set_seed(seed); });
}

void velmo_engine_granulator_trigger(EngineHandle* handle, float velocity) {
    // The cloud starts at the engine's running time and lasts 50 + 7,950 × p² ms (p = cloud duration).
    with_structure_void(handle, [&](EngineHandle& engine) {
        engine.granulator.trigger_with_velocity(engine.time, velocity);
    });
}

uint32_t velmo_engine_granulator_active_grain_count(const EngineHandle* handle) {
    return with_structure(handle, uint32_t{0}, [&](EngineHandle& engine) {
        return static_cast<uint32_t>(engine.granulator.active_grain_count());
    });
}

}  // extern "C"
