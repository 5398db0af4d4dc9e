#pragma once

// The LFOs and their routes: each enabled LFO advances one step per frame, and its value times a route's
// amount reaches the routed parameter of a channel's instrument.
//
// Thread: render (or an offline render's caller). Real-time safe.

#include <array>

#include "engine/engine_handle.h"

namespace velmo::engine {

// The LFOs take their control-side settings once per block (their phase and tempo stay render-owned).
void read_lfo_settings(EngineHandle& engine) noexcept;

// One frame of every enabled LFO through its routes.
void run_lfos(EngineHandle& engine, const std::array<bool, kLfoCount>& enabled);

}  // namespace velmo::engine
