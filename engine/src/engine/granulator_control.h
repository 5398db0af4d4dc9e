#pragma once

// The control side of the granulator. Its source, seed and grain clouds belong to the block, so changing
// them posts an edit it takes at its start; a replaced source comes back to be released on a control
// thread. The source's size is answered from the control side's record.
//
// Threads: control threads. Recording the source takes the engine's control-side lock.

#include <cstdint>
#include <span>

#include "engine/engine_handle.h"

namespace velmo::engine {

// Copies mono samples at a rate the caller has checked into a new source; false for a buffer the
// granulator refuses or a full mailbox (the record unchanged).
bool set_granulator_source(EngineHandle& engine, std::span<const float> samples, float sample_rate);
// The source as last posted: frames and rate (1 frame at 44,100 Hz before any).
std::uint32_t granulator_source_frames(EngineHandle& engine);
float granulator_source_rate(EngineHandle& engine);

void snap_granulator_params(EngineHandle& engine);
void set_granulator_seed(EngineHandle& engine, std::uint32_t seed);
// A cloud at the engine's running time as the block takes it; it lasts 50 + 7,950 × p² ms (p = cloud
// duration).
void trigger_granulator(EngineHandle& engine, float velocity);

}  // namespace velmo::engine
