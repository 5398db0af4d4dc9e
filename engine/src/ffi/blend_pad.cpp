// The blend pad of each instrument channel: four corner configurations of the channel's instrument kind and
// a position that blends them. Positions and corner preset numbers are single words; blending and the corner
// configurations themselves belong to the block, so those calls post edits it takes at its start; the pad's
// control side is engine/blend_pad_control.

#include "engine/blend_pad_control.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

using namespace velmo::ffi;

extern "C" {

// Touches the switch alone, so the position and corner presets stay as they were. A channel out of
// range gives a null slot and the call does nothing.
void velmo_engine_blend_enable(EngineHandle* handle, uint32_t channel) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (ChannelSlot* slot = instrument_slot(engine, channel)) {
            slot->blend_enabled.store(true, std::memory_order_relaxed);
        }
    });
}

void velmo_engine_blend_disable(EngineHandle* handle, uint32_t channel) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (ChannelSlot* slot = instrument_slot(engine, channel)) {
            slot->blend_enabled.store(false, std::memory_order_relaxed);
        }
    });
}

// False also stands for a null handle or a channel out of range, so a caller cannot tell those
// from a pad that is switched off.
bool velmo_engine_blend_is_enabled(const EngineHandle* handle, uint32_t channel) {
    return with_engine(handle, false, [&](EngineHandle& engine) {
        const ChannelSlot* slot = instrument_slot(engine, channel);
        return slot != nullptr && slot->blend_enabled.load(std::memory_order_relaxed);
    });
}

void velmo_engine_blend_set_position(EngineHandle* handle, uint32_t channel, float x, float y) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (is_instrument_channel(channel)) {
            set_blend_position(engine, channel, clamp_unit(x), clamp_unit(y));
        }
    });
}

// The setter passes on values from 0 to 1, so -1 cannot be mistaken for a position it set.
float velmo_engine_blend_get_position_x(const EngineHandle* handle, uint32_t channel) {
    return with_engine(handle, -1.0f, [&](EngineHandle& engine) {
        const ChannelSlot* slot = instrument_slot(engine, channel);
        return slot == nullptr ? -1.0f : slot->blend_x.load(std::memory_order_relaxed);
    });
}

// x and y are read by separate calls, so a pair read while the pad moves can join an old x to a
// new y.
float velmo_engine_blend_get_position_y(const EngineHandle* handle, uint32_t channel) {
    return with_engine(handle, -1.0f, [&](EngineHandle& engine) {
        const ChannelSlot* slot = instrument_slot(engine, channel);
        return slot == nullptr ? -1.0f : slot->blend_y.load(std::memory_order_relaxed);
    });
}

// Corners are numbered 0 to 3 and a call for corner 4 is dropped without a sign. The preset number
// is not checked at this level but handed on as given.
void velmo_engine_blend_set_corner_preset(EngineHandle* handle, uint32_t channel, uint32_t corner,
                                          uint32_t preset) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (is_instrument_channel(channel) && corner <= 3) {
            set_corner_preset(engine, channel, corner, preset);
        }
    });
}

// The fallback's type fixes the result type, and the lambda has two returns that must agree, so
// both are spelled as int32_t.
int32_t velmo_engine_blend_get_corner_preset(const EngineHandle* handle, uint32_t channel, uint32_t corner) {
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        const ChannelSlot* slot = instrument_slot(engine, channel);
        // Both tests must precede the array access below: the slot may be null, and corner indexes
        // corner_presets directly.
        if (slot == nullptr || corner > 3) {
            return int32_t{-1};
        }
        return static_cast<int32_t>(slot->corner_presets[corner].load(std::memory_order_relaxed));
    });
}

// Posts through the control side instead of writing the slot here, because the corner
// configurations belong to the block.
void velmo_engine_blend_reset_corners(EngineHandle* handle, uint32_t channel) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (is_instrument_channel(channel)) {
            reset_corners(engine, channel);
        }
    });
}

}  // extern "C"
