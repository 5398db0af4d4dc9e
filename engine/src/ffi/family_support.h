#pragma once

// What the entry-point families share: the null-handle and failure defaults of every C entry point and the
// argument checks several families make. The C face keeps no state and takes no lock: each family's control
// side lives beside the family, below this layer.

#include <atomic>
#include <cmath>
#include <cstdint>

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

// The instrument channel a call names, or null for a channel out of range: the instrument and blend-pad
// calls check the channel here, once (the step calls, which edit the control side's step lists rather than
// the slot, ask is_instrument_channel itself).
inline ChannelSlot* instrument_slot(EngineHandle& engine, std::uint32_t channel) noexcept {
    return is_instrument_channel(channel) ? &engine.channels[channel] : nullptr;
}

inline float clamp_unit(float value) noexcept {
    return std::isnan(value) ? 0.0f : std::fmin(std::fmax(value, 0.0f), 1.0f);
}

}  // namespace velmo::ffi
