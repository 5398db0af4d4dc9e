#pragma once

// What the entry-point families share: the null-handle and failure defaults of every C entry point, and the
// mutexes that keep control threads apart where a family needs it. Nothing here is ever taken by the render
// thread: families hand what a block walks over through the mailbox and read what the block published.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "engine/engine_handle.h"
#include "ffi/entry_guard.h"

namespace velmo::ffi {

// The C face speaks in the engine object's own terms.
using namespace velmo::engine;

// body(engine) → Result, or `fallback` for a null handle or when the body throws. Thread: any.
template <typename Result, typename Body>
Result with_engine(const EngineHandle* handle, Result fallback, Body&& body) noexcept {
    if (handle == nullptr) {
        return fallback;
    }
    auto& engine = const_cast<EngineHandle&>(*handle);
    return guarded(fallback, [&]() -> Result { return body(engine); });
}

template <typename Body>
void with_engine_void(const EngineHandle* handle, Body&& body) noexcept {
    if (handle == nullptr) {
        return;
    }
    auto& engine = const_cast<EngineHandle&>(*handle);
    guarded_void([&] { body(engine); });
}

// Taken by control threads only: an instrument swap holds it while it replaces a channel's instrument, and
// the parameter calls hold it while they use the instrument, so a parameter call on one control thread never
// writes into an instrument that a swap on another has just released. The render thread never takes it.
std::mutex& instrument_swap_mutex() noexcept;

// Taken by control threads only, around every mixer-graph call: the graph expects one control thread at a
// time (a track added on one thread may move the list another is reading), while the interface lets any
// number of control threads call. The render thread never takes it.
std::mutex& graph_control_mutex() noexcept;

// The instrument channel a call names, or null for a channel out of range: the instrument and blend-pad
// calls check the channel here, once (the step calls, which edit the control side's step lists rather than
// the slot, ask is_instrument_channel itself).
inline ChannelSlot* instrument_slot(EngineHandle& engine, std::uint32_t channel) noexcept {
    return is_instrument_channel(channel) ? &engine.channels[channel] : nullptr;
}

// Once the block has been handed a channel's starting corners (presets 0–3 in corners 0–3, after a new
// instrument kind or a reset): the control side's copy, which blend positions are worked out from, and the
// preset numbers the pad reports start over with them. Thread: control, holding the instrument swap mutex.
inline void start_corners_over(ChannelSlot& slot, const BlendCorners& fresh) {
    slot.control_corners = fresh;
    for (std::uint32_t corner = 0; corner < slot.corner_presets.size(); ++corner) {
        slot.corner_presets[corner].store(corner, std::memory_order_relaxed);
    }
}

inline float clamp_unit(float value) noexcept {
    return std::isnan(value) ? 0.0f : std::fmin(std::fmax(value, 0.0f), 1.0f);
}

}  // namespace velmo::ffi
