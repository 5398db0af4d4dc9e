#pragma once

// The control side of each instrument channel's blend pad: four corner configurations of the channel's
// instrument kind and a position that blends them. Positions and corner preset numbers are single words; the
// corner configurations belong to the block, so changing them posts an edit it takes at its start, and the
// control side keeps its own copy, which positions are blended from at once.
//
// Threads: control threads only; each call takes the engine's instrument lock (the corners and the
// instrument they blend into are the instrument channels' control side), except where it says it is held
// already. The caller (the C interface) has checked the channel, the corner (0–3) and clamped the position.

#include <cstdint>

#include "engine/engine_handle.h"

namespace velmo::engine {

// Moves an enabled pad to (x, y) (each 0…1) and blends the corners into the posted instrument's settings at
// once, in order with the parameter calls; nothing while the pad is off.
void set_blend_position(EngineHandle& engine, std::uint32_t channel, float x, float y);
// Remembers any preset number for a corner; only 0–3 name a configuration, which is copied into the corner
// (applied at the next blend). Nothing changes when the mailbox is full.
void set_corner_preset(EngineHandle& engine, std::uint32_t channel, std::uint32_t corner,
                       std::uint32_t preset);
// The channel's corners back to presets 0–3 of its kind.
void reset_corners(EngineHandle& engine, std::uint32_t channel);

// Once the block has been handed a channel's starting corners (presets 0–3 in corners 0–3, after a new
// instrument kind or a reset): the control side's copy, which blend positions are worked out from, and the
// preset numbers the pad reports start over with them. Thread: control, holding the instrument lock.
void start_corners_over(ChannelSlot& slot, const BlendCorners& fresh);

}  // namespace velmo::engine
