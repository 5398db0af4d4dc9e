#include "engine/blend_pad_control.h"

#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/mailbox.h"
#include "engine/step_notes.h"

namespace velmo::engine {
namespace {

using InstrumentGuard = std::lock_guard<realtime::SpinLock>;

// Copies preset `preset` (0–3, which every kind has) of the kind the corners hold into one corner.
void copy_preset_into(BlendCorners& corners, std::uint32_t corner, std::uint32_t preset) {
    std::visit(
        [&](auto& configs) {
            using Config = typename std::decay_t<decltype(configs)>::value_type;
            configs[corner] = *Config::preset(preset);
        },
        corners);
}

}  // namespace

void set_blend_position(EngineHandle& engine, std::uint32_t channel, float x, float y) {
    const InstrumentGuard guard(engine.control_side.instrument_lock);
    ChannelSlot& slot = engine.channels[channel];
    if (!slot.blend_enabled.load(std::memory_order_relaxed)) {
        return;
    }
    slot.blend_x.store(x, std::memory_order_relaxed);
    slot.blend_y.store(y, std::memory_order_relaxed);
    // Configurations are parameter targets: the blend reaches the playing instrument at once, in order with
    // the parameter calls.
    apply_blend_settings(slot.control_corners, *slot.control_instrument, x, y);
}

void set_corner_preset(EngineHandle& engine, std::uint32_t channel, std::uint32_t corner,
                       std::uint32_t preset) {
    const InstrumentGuard guard(engine.control_side.instrument_lock);
    ChannelSlot& slot = engine.channels[channel];
    if (preset <= 3) {
        const bool posted = post_edit(engine, [channel, corner, preset](EngineHandle& target) noexcept {
            copy_preset_into(target.channels[channel].corners, corner, preset);
        });
        if (!posted) {
            return;
        }
        copy_preset_into(slot.control_corners, corner, preset);
    }
    slot.corner_presets[corner].store(preset, std::memory_order_relaxed);
}

void reset_corners(EngineHandle& engine, std::uint32_t channel) {
    // The kind read below stays the channel's until the corners are in place.
    const InstrumentGuard guard(engine.control_side.instrument_lock);
    ChannelSlot& slot = engine.channels[channel];
    const BlendCorners fresh = make_corners(static_cast<std::uint32_t>(slot.control_instrument->index()));
    const bool posted = post_edit(engine, [channel, corners = fresh](EngineHandle& target) mutable noexcept {
        std::swap(target.channels[channel].corners, corners);
    });
    if (posted) {
        // Blend positions are applied from the control side's copy: it starts over too, or the next blend
        // would still mix the presets the reset took away.
        start_corners_over(slot, fresh);
    }
}

void start_corners_over(ChannelSlot& slot, const BlendCorners& fresh) {
    slot.control_corners = fresh;
    for (std::uint32_t corner = 0; corner < slot.corner_presets.size(); ++corner) {
        slot.corner_presets[corner].store(corner, std::memory_order_relaxed);
    }
}

}  // namespace velmo::engine
