// The global effects on the master bus: their order, switches and parameters, the compressor's side-chain
// key and the master gain. Switches, parameters, the key and the gain are single words the block reads; a
// new order also clears the effects' processing state, which the block owns, so it is posted for the block
// to take at its start.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "effects/effect_catalogue.h"
#include "engine/global_effect_rack.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

constexpr float kNoParameter = -1.0f;

// Every effect but the soft clipper, which always runs last, has a place in the order: the ids a slot can
// hold (effects::names_slot_effect).
using effects::names_global_effect;
using effects::names_slot_effect;

// Filter, oversampler, delay-line, envelope and reverb memories back to silence; settings stay.
void clear_processing_state(EngineHandle& engine) noexcept {
    engine.lowpass.reset();
    engine.tilt.reset();
    engine.saturation.reset();
    engine.compressor.reset();
    engine.delay.reset();
    engine.spring_reverb.reset();
    engine.plate_reverb.reset();
}

// Posts a new order, which also clears the effects' processing state as the block takes it, and once posted
// records it as the control side's copy; false (nothing changed) when the mailbox is full. The caller holds
// the control side's mutex, so orders land in the sequence they were made.
bool post_order(EngineHandle& engine, const std::array<std::uint32_t, kEffectOrderLength>& order) {
    const bool posted = post_edit(engine, [order](EngineHandle& target) noexcept {
        target.render_side.effect_order = order;
        clear_processing_state(target);
    });
    if (!posted) {
        return false;
    }
    for (std::size_t i = 0; i < kEffectOrderLength; ++i) {
        engine.effect_order[i].store(order[i], std::memory_order_relaxed);
    }
    return true;
}

std::array<std::uint32_t, kEffectOrderLength> load_order(const EngineHandle& engine) noexcept {
    std::array<std::uint32_t, kEffectOrderLength> order{};
    for (std::size_t i = 0; i < kEffectOrderLength; ++i) {
        order[i] = engine.effect_order[i].load(std::memory_order_relaxed);
    }
    return order;
}

void set_param(EngineHandle& engine, std::uint32_t id, std::uint32_t param, float value) noexcept {
    if (id == effects::kSoftClipperId) {
        // The block runs the clipper from two words; a limiter's rule sets them.
        if (param == 0 && std::isfinite(value)) {
            const float threshold = std::clamp(value, effects::kMinThreshold, effects::kMaxThreshold);
            engine.soft_clip_gain.store(threshold, std::memory_order_relaxed);
            engine.soft_clip_drive.store(1.0f / threshold, std::memory_order_relaxed);
        }
        return;
    }
    visit_global_kernel(engine, id, [&](auto& kernel) noexcept { effects::set_param(kernel, param, value); });
}

float get_param(EngineHandle& engine, std::uint32_t id, std::uint32_t param) noexcept {
    if (id == effects::kSoftClipperId) {
        return param == 0 ? engine.soft_clip_gain.load(std::memory_order_relaxed) : kNoParameter;
    }
    std::optional<float> value;
    visit_global_kernel(engine, id,
                        [&](const auto& kernel) noexcept { value = effects::get_param(kernel, param); });
    return value.value_or(kNoParameter);
}

}  // namespace
}  // namespace velmo::ffi

using namespace velmo::ffi;

extern "C" {

uint32_t velmo_engine_global_effect_count(void) {
    return static_cast<uint32_t>(kGlobalEffectCount);
}

uint32_t velmo_engine_reorderable_effect_count(void) {
    return static_cast<uint32_t>(kEffectOrderLength);
}

uint32_t velmo_engine_get_effect_order(const EngineHandle* handle, uint32_t* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    return with_engine(handle, uint32_t{0}, [&](EngineHandle& engine) {
        const auto order = load_order(engine);
        const std::size_t copied = std::min<std::size_t>(capacity, kEffectOrderLength);
        std::copy_n(order.begin(), copied, out);
        return static_cast<uint32_t>(copied);
    });
}

bool velmo_engine_set_effect_order(EngineHandle* handle, const uint32_t* order, uint32_t count) {
    if (order == nullptr || count != kEffectOrderLength) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        std::array<std::uint32_t, kEffectOrderLength> ids{};
        std::array<bool, kGlobalEffectCount> seen{};
        for (std::size_t i = 0; i < kEffectOrderLength; ++i) {
            const std::uint32_t id = order[i];
            if (!names_slot_effect(id) || seen[id]) {
                return false;
            }
            seen[id] = true;
            ids[i] = id;
        }
        const std::lock_guard<std::mutex> lock(engine.control_side.mutex);
        return post_order(engine, ids);
    });
}

bool velmo_engine_move_effect(EngineHandle* handle, uint32_t effect_id, uint32_t position) {
    if (!names_slot_effect(effect_id) || position >= kEffectOrderLength) {
        return false;
    }
    return with_engine(handle, false, [&](EngineHandle& engine) {
        const std::lock_guard<std::mutex> lock(engine.control_side.mutex);
        auto order = load_order(engine);
        const auto found = std::find(order.begin(), order.end(), effect_id);
        if (found == order.end()) {
            return false;
        }
        const auto from = static_cast<std::size_t>(found - order.begin());
        if (from == position) {
            return true;
        }
        if (from < position) {
            std::rotate(order.begin() + static_cast<std::ptrdiff_t>(from),
                        order.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                        order.begin() + static_cast<std::ptrdiff_t>(position) + 1);
        } else {
            std::rotate(order.begin() + static_cast<std::ptrdiff_t>(position),
                        order.begin() + static_cast<std::ptrdiff_t>(from),
                        order.begin() + static_cast<std::ptrdiff_t>(from) + 1);
        }
        return post_order(engine, order);
    });
}

void velmo_engine_set_global_effect_enabled(EngineHandle* handle, uint32_t effect_id, bool enabled) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (names_global_effect(effect_id)) {
            engine.global_effect_enabled[effect_id].store(enabled, std::memory_order_relaxed);
        }
    });
}

bool velmo_engine_get_global_effect_enabled(const EngineHandle* handle, uint32_t effect_id) {
    return with_engine(handle, false, [&](EngineHandle& engine) {
        return names_global_effect(effect_id) &&
               engine.global_effect_enabled[effect_id].load(std::memory_order_relaxed);
    });
}

void velmo_engine_set_global_effect_param(EngineHandle* handle, uint32_t effect_id, uint32_t param,
                                          float value) {
    with_engine_void(handle, [&](EngineHandle& engine) { set_param(engine, effect_id, param, value); });
}

float velmo_engine_get_global_effect_param(const EngineHandle* handle, uint32_t effect_id, uint32_t param) {
    return with_engine(handle, kNoParameter,
                       [&](EngineHandle& engine) { return get_param(engine, effect_id, param); });
}

void velmo_engine_set_compressor_sidechain(EngineHandle* handle, int32_t source) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        engine.compressor_sidechain.store(static_cast<std::uint32_t>(source), std::memory_order_relaxed);
    });
}

int32_t velmo_engine_get_compressor_sidechain(const EngineHandle* handle) {
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        return static_cast<int32_t>(engine.compressor_sidechain.load(std::memory_order_relaxed));
    });
}

void velmo_engine_set_master_gain(EngineHandle* handle, float gain) {
    if (!std::isfinite(gain)) {
        return;
    }
    with_engine_void(handle, [&](EngineHandle& engine) { engine.master_gain.set_target(gain); });
}

float velmo_engine_get_master_gain(const EngineHandle* handle) {
    return with_engine(handle, kDefaultMasterGain,
                       [&](EngineHandle& engine) { return engine.master_gain.target(); });
}

}  // extern "C"
