// The blend pad of each instrument channel: four corner configurations of the channel's instrument kind and
// a position that blends them. Positions and corner preset numbers are single words; blending and the corner
// configurations themselves belong to the block, so those calls post edits it takes at its start.

#include <variant>

#include "engine/step_notes.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

// Copies preset `preset` of the kind the corners hold into one corner; the caller has checked that the
// preset is one of 0–3, which every kind has.
void copy_preset_into(BlendCorners& corners, std::uint32_t corner, std::uint32_t preset) {
    std::visit(
        [&](auto& configs) {
            using Config = typename std::decay_t<decltype(configs)>::value_type;
            configs[corner] = *Config::preset(preset);
        },
        corners);
}

}  // namespace
}  // namespace velmo::ffi

using namespace velmo::ffi;

extern "C" {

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

bool velmo_engine_blend_is_enabled(const EngineHandle* handle, uint32_t channel) {
    return with_engine(handle, false, [&](EngineHandle& engine) {
        const ChannelSlot* slot = instrument_slot(engine, channel);
        return slot != nullptr && slot->blend_enabled.load(std::memory_order_relaxed);
    });
}

void velmo_engine_blend_set_position(EngineHandle* handle, uint32_t channel, float x, float y) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        const std::lock_guard<std::mutex> swap_guard(instrument_swap_mutex());
        ChannelSlot* slot = instrument_slot(engine, channel);
        if (slot == nullptr || !slot->blend_enabled.load(std::memory_order_relaxed)) {
            return;
        }
        const float px = clamp_unit(x);
        const float py = clamp_unit(y);
        slot->blend_x.store(px, std::memory_order_relaxed);
        slot->blend_y.store(py, std::memory_order_relaxed);
        // Configurations are parameter targets: the blend reaches the playing instrument at once, in order
        // with the parameter calls.
        apply_blend_settings(slot->control_corners, *slot->control_instrument, px, py);
    });
}

float velmo_engine_blend_get_position_x(const EngineHandle* handle, uint32_t channel) {
    return with_engine(handle, -1.0f, [&](EngineHandle& engine) {
        const ChannelSlot* slot = instrument_slot(engine, channel);
        return slot == nullptr ? -1.0f : slot->blend_x.load(std::memory_order_relaxed);
    });
}

float velmo_engine_blend_get_position_y(const EngineHandle* handle, uint32_t channel) {
    return with_engine(handle, -1.0f, [&](EngineHandle& engine) {
        const ChannelSlot* slot = instrument_slot(engine, channel);
        return slot == nullptr ? -1.0f : slot->blend_y.load(std::memory_order_relaxed);
    });
}

void velmo_engine_blend_set_corner_preset(EngineHandle* handle, uint32_t channel, uint32_t corner,
                                          uint32_t preset) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        const std::lock_guard<std::mutex> swap_guard(instrument_swap_mutex());
        ChannelSlot* slot = instrument_slot(engine, channel);
        if (slot == nullptr || corner > 3) {
            return;
        }
        // Any number is remembered; only 0–3 name a configuration. Nothing is applied until the next blend.
        if (preset <= 3) {
            const bool posted = post_edit(engine, [channel, corner, preset](EngineHandle& target) noexcept {
                copy_preset_into(target.channels[channel].corners, corner, preset);
            });
            if (!posted) {
                return;
            }
            copy_preset_into(slot->control_corners, corner, preset);
        }
        slot->corner_presets[corner].store(preset, std::memory_order_relaxed);
    });
}

int32_t velmo_engine_blend_get_corner_preset(const EngineHandle* handle, uint32_t channel, uint32_t corner) {
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        const ChannelSlot* slot = instrument_slot(engine, channel);
        if (slot == nullptr || corner > 3) {
            return int32_t{-1};
        }
        return static_cast<int32_t>(slot->corner_presets[corner].load(std::memory_order_relaxed));
    });
}

void velmo_engine_blend_reset_corners(EngineHandle* handle, uint32_t channel) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        // The kind read below stays the channel's until the corners are in place.
        const std::lock_guard<std::mutex> swap_guard(instrument_swap_mutex());
        ChannelSlot* slot = instrument_slot(engine, channel);
        if (slot == nullptr) {
            return;
        }
        const BlendCorners fresh =
            make_corners(static_cast<std::uint32_t>(slot->control_instrument->index()));
        const bool posted =
            post_edit(engine, [channel, corners = fresh](EngineHandle& target) mutable noexcept {
                std::swap(target.channels[channel].corners, corners);
            });
        if (posted) {
            // Blend positions are applied from the control side's copy: it starts over too, or the next
            // blend would still mix the presets the reset took away.
            start_corners_over(*slot, fresh);
        }
    });
}

}  // extern "C"
