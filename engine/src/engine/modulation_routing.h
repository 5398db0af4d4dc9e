#pragma once

// The LFOs and their routes: each enabled LFO advances one step per frame, and its value times a route's
// amount reaches the routed parameter of a channel's instrument. A run of frames computes every heard LFO's
// values first; each channel then takes its routes' values frame by frame just before its instrument ticks.
// An enabled LFO that no route of a channel hears only advances its phase.
//
// Thread: render (or an offline render's caller). Real-time safe.

#include <array>
#include <cstddef>

#include "engine/engine_handle.h"

namespace velmo::engine {

// The values of every LFO over one run of at most kBlockFrames frames; `heard` marks the LFOs that were
// computed (enabled, with at least one route to an instrument channel).
struct LfoRun {
    std::array<std::array<float, mixer::kBlockFrames>, kLfoCount> values;
    std::array<bool, kLfoCount> heard{};
};

// The LFOs take their control-side settings once per block (their phase and tempo stay render-owned).
void read_lfo_settings(EngineHandle& engine) noexcept;

// `frames` frames (at most kBlockFrames) of every enabled LFO into `run`.
void run_lfos(EngineHandle& engine, const std::array<bool, kLfoCount>& enabled, std::size_t frames,
              LfoRun& run) noexcept;

// Whether any heard LFO of the run reaches the channel's instrument.
bool channel_modulated(const EngineHandle& engine, const LfoRun& run, std::size_t channel) noexcept;

// The routes to the channel's instrument take their values of frame `frame` of the run, in LFO order.
void modulate_channel(EngineHandle& engine, const LfoRun& run, std::size_t channel, std::size_t frame);

}  // namespace velmo::engine
