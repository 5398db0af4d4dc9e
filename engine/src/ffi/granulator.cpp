// The granulator: its source buffer, parameters, seed and grain clouds. Parameter targets are single words;
// the source, the seed and the cloud belong to the block (their control side is engine/granulator_control).
// The sounding grains are read from what the block published.

#include <limits>
#include <span>

#include "engine/granulator_control.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

using namespace velmo::ffi;

extern "C" {

bool velmo_engine_granulator_set_buffer(EngineHandle* handle, const float* samples, uint32_t count,
                                        float sample_rate) {
    // A null or empty source and an unaccepted rate are turned away before the handle is looked
    // at, so the span below has at least one sample.
    if (samples == nullptr || count == 0 || !buffer_rate_accepted(sample_rate)) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        // The span views the caller's memory and copies nothing itself, so samples must stay valid
        // and unchanged at least until this call returns.
        return set_granulator_source(engine, std::span<const float>(samples, count), sample_rate);
    });
}

uint32_t velmo_engine_granulator_buffer_len(const EngineHandle* handle) {
    return with_engine(handle, uint32_t{0},
                       [&](EngineHandle& engine) { return granulator_source_frames(engine); });
}

// 0 is the answer for a null handle or a failure; test for it before dividing by the rate.
float velmo_engine_granulator_buffer_sample_rate(const EngineHandle* handle) {
    return with_engine(handle, 0.0f, [&](EngineHandle& engine) { return granulator_source_rate(engine); });
}

void velmo_engine_granulator_set_param(EngineHandle* handle, uint32_t param, float value) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        // An index at or past the count is dropped here, without a sign to the caller.
        if (param < velmo::instruments::kGranulatorParameterCount) {
            engine.granulator.set_parameter(param, value);
        }
    });
}

float velmo_engine_granulator_get_param(const EngineHandle* handle, uint32_t param) {
    // NaN marks no value, because a number such as -1 could be mistaken for a real parameter. A
    // caller must test with isnan, since NaN is not equal even to itself.
    constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
    return with_engine(handle, kNoValue, [&](EngineHandle& engine) {
        // The test guards the array access, and the value is the target last set, not where the
        // sound has got to on its way there.
        return param < velmo::instruments::kGranulatorParameterCount
                   ? engine.granulator.params()[param].target()
                   : kNoValue;
    });
}

void velmo_engine_granulator_snap_params(EngineHandle* handle) {
    with_engine_void(handle, [&](EngineHandle& engine) { snap_granulator_params(engine); });
}

// The seed belongs to the block, so it goes through the control side instead of being stored from
// this thread.
void velmo_engine_granulator_set_seed(EngineHandle* handle, uint32_t seed) {
    with_engine_void(handle, [&](EngineHandle& engine) { set_granulator_seed(engine, seed); });
}

void velmo_engine_granulator_trigger(EngineHandle* handle, float velocity) {
    with_engine_void(handle, [&](EngineHandle& engine) { trigger_granulator(engine, velocity); });
}

// The count is what the block last published, so a read straight after a trigger can still show
// the number from before it.
uint32_t velmo_engine_granulator_active_grain_count(const EngineHandle* handle) {
    return with_engine(handle, uint32_t{0}, [&](EngineHandle& engine) {
        return engine.published_active_grains.load(std::memory_order_relaxed);
    });
}

}  // extern "C"
