// The global effects on the master bus: their order, switches and parameters, the compressor's side-chain
// key and the master gain. Switches, parameters, the key and the gain are single words the block reads; a
// new order also clears the effects' processing state, which the block owns, so it is posted for the block
// to take at its start (their control side is engine/global_effect_control).

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/effect_catalogue.h"
#include "engine/global_effect_control.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

constexpr float kNoParameter = -1.0f;

// Every effect but the soft clipper, which always runs last, has a place in the order: the ids a slot can
// hold (effects::names_slot_effect).
using effects::names_global_effect;
using effects::names_slot_effect;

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
        const EffectOrder order = effect_order(engine);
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
        EffectOrder ids{};
        std::array<bool, kGlobalEffectCount> seen{};
        for (std::size_t i = 0; i < kEffectOrderLength; ++i) {
            const std::uint32_t id = order[i];
            if (!names_slot_effect(id) || seen[id]) {
                return false;
            }
            seen[id] = true;
            ids[i] = id;
        }
        return set_effect_order(engine, ids);
    });
}

bool velmo_engine_move_effect(EngineHandle* handle, uint32_t effect_id, uint32_t position) {
    if (!names_slot_effect(effect_id) || position >= kEffectOrderLength) {
        return false;
    }
    return with_engine(handle, false,
                       [&](EngineHandle& engine) { return move_effect(engine, effect_id, position); });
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
    with_engine_void(handle,
                     [&](EngineHandle& engine) { set_global_effect_param(engine, effect_id, param, value); });
}

float velmo_engine_get_global_effect_param(const EngineHandle* handle, uint32_t effect_id, uint32_t param) {
    return with_engine(handle, kNoParameter, [&](EngineHandle& engine) {
        return global_effect_param(engine, effect_id, param).value_or(kNoParameter);
    });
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
