#pragma once

// The settings a block reads once at its start (effect order and switches, LFO switches, the compressor's
// side-chain, the soft clipper, whether sequenced steps trigger); control threads write them at any time as
// single-word atomics.
//
// Thread: render (or an offline render's caller). Real-time safe.

#include <array>
#include <cstdint>

#include "engine/engine_handle.h"

namespace velmo::engine {

// The settings a block reads once at its start; written by control threads at any time.
struct BlockSettings {
    std::array<std::uint32_t, kEffectOrderLength> order{};
    std::array<bool, kGlobalEffectCount> enabled{};
    std::array<bool, kLfoCount> lfo_enabled{};
    std::uint32_t sidechain = kNoSidechain;
    float soft_clip_gain = 1.0f;
    float soft_clip_drive = 1.0f;
    bool triggers_enabled = true;
};

BlockSettings read_block_settings(const EngineHandle& engine) noexcept;

}  // namespace velmo::engine
