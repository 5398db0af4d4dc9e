#pragma once

// A start scheduled at a host time: how many frames of the block come before it, and what happens at its
// frame.
//
// Thread: render (or an offline render's caller). Real-time safe.

#include <cstdint>

#include "engine/engine_handle.h"

namespace velmo::engine {

// Frames of this block before a scheduled start: ceil((S − H) / T) in double precision, 0 when there is no
// render host time, T is not positive, the start is not later than H, or the quotient is 0 or infinite.
std::uint64_t frames_until_start(EngineHandle& engine, const PendingStart& start) noexcept;

// The scheduled start at its frame: every clock jumps to the start beat (its step there fires on this
// frame), the loop mixer's transport seeks there and starts, and the clip grid sets its clips playing.
void perform_scheduled_start(EngineHandle& engine) noexcept;

}  // namespace velmo::engine
