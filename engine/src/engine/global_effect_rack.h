#pragma once

// The global effects: the mix runs through the enabled effects in the order the control side set, then the
// soft clipper.
//
// Thread: render (or an offline render's caller). Real-time safe.

#include <array>

#include "engine/block_settings.h"
#include "engine/engine_handle.h"

namespace velmo::engine {

// One frame through the rack; `keys` are the channels' outputs of this frame (the compressor's side-chain).
void run_global_effects(EngineHandle& engine, const BlockSettings& settings,
                        const std::array<float, kChannelCount>& keys, float& left, float& right);

}  // namespace velmo::engine
