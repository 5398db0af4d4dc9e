// The eight LFOs and their routes. Enable flags, timings, amounts and offsets are single words the block
// reads at its start; the phase and the route lists belong to the block, so those calls hold the structure
// lock. Route parameters are the target instrument's parameter index at this interface.

#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

constexpr std::uint32_t kTimingCount = 8;

LfoSettings* settings_of(EngineHandle& engine, std::uint32_t lfo) noexcept {
    return lfo < kLfoCount ? &engine.lfo_settings[lfo] : nullptr;
}

}  // namespace
}  // namespace velmo::ffi

using namespace velmo::ffi;

extern "C" {

uint32_t velmo_engine_lfo_count(void) {
    return static_cast<uint32_t>(kLfoCount);
}

uint32_t velmo_engine_lfo_timing_count(void) {
    return kTimingCount;
}

void velmo_engine_set_lfo_enabled(EngineHandle* handle, uint32_t lfo, bool enabled) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (lfo < kLfoCount) {
            engine.lfo_enabled[lfo].store(enabled, std::memory_order_relaxed);
        }
    });
}

bool velmo_engine_get_lfo_enabled(const EngineHandle* handle, uint32_t lfo) {
    return with_engine(handle, false, [&](EngineHandle& engine) {
        return lfo < kLfoCount && engine.lfo_enabled[lfo].load(std::memory_order_relaxed);
    });
}

void velmo_engine_set_lfo_timing(EngineHandle* handle, uint32_t lfo, uint32_t timing) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        LfoSettings* settings = settings_of(engine, lfo);
        if (settings != nullptr && timing < kTimingCount) {
            settings->timing.store(timing, std::memory_order_relaxed);
        }
    });
}

int32_t velmo_engine_get_lfo_timing(const EngineHandle* handle, uint32_t lfo) {
    // The interface only ever sets synced rates, so the stored timing is the rate.
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        const LfoSettings* settings = settings_of(engine, lfo);
        return settings == nullptr ? int32_t{-1}
                                   : static_cast<int32_t>(settings->timing.load(std::memory_order_relaxed));
    });
}

void velmo_engine_set_lfo_amount(EngineHandle* handle, uint32_t lfo, float amount) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (LfoSettings* settings = settings_of(engine, lfo)) {
            settings->amount.store(amount, std::memory_order_relaxed);
        }
    });
}

float velmo_engine_get_lfo_amount(const EngineHandle* handle, uint32_t lfo) {
    return with_engine(handle, 0.0f, [&](EngineHandle& engine) {
        const LfoSettings* settings = settings_of(engine, lfo);
        return settings == nullptr ? 0.0f : settings->amount.load(std::memory_order_relaxed);
    });
}

void velmo_engine_set_lfo_offset(EngineHandle* handle, uint32_t lfo, float offset) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (LfoSettings* settings = settings_of(engine, lfo)) {
            settings->offset.store(offset, std::memory_order_relaxed);
        }
    });
}

float velmo_engine_get_lfo_offset(const EngineHandle* handle, uint32_t lfo) {
    return with_engine(handle, 0.0f, [&](EngineHandle& engine) {
        const LfoSettings* settings = settings_of(engine, lfo);
        return settings == nullptr ? 0.0f : settings->offset.load(std::memory_order_relaxed);
    });
}

float velmo_engine_get_lfo_phase(const EngineHandle* handle, uint32_t lfo) {
    return with_structure(handle, -1.0f, [&](EngineHandle& engine) {
        return lfo < kLfoCount ? engine.lfos[lfo].phase : -1.0f;
    });
}

void velmo_engine_reset_lfo_phase(EngineHandle* handle, uint32_t lfo) {
    with_structure_void(handle, [&](EngineHandle& engine) {
        if (lfo < kLfoCount) {
            engine.lfos[lfo].phase = 0.0f;
        }
    });
}

int32_t velmo_engine_add_lfo_route(EngineHandle* handle, uint32_t lfo, int32_t target, int32_t parameter,
                                   float amount) {
    return with_structure(handle, int32_t{-1}, [&](EngineHandle& engine) {
        if (lfo >= kLfoCount) {
            return int32_t{-1};
        }
        // Targets and parameters are kept as given; ones that name nothing do nothing when the LFO runs.
        const LfoRoute route{engine.next_lfo_route_id[lfo], static_cast<std::uint32_t>(target),
                             static_cast<std::uint32_t>(parameter), amount};
        if (!engine.lfo_routes[lfo].push(route)) {
            return int32_t{-1};
        }
        ++engine.next_lfo_route_id[lfo];
        return static_cast<int32_t>(route.id);
    });
}

bool velmo_engine_remove_lfo_route(EngineHandle* handle, uint32_t lfo, int32_t route_id) {
    return with_structure(handle, false, [&](EngineHandle& engine) {
        return lfo < kLfoCount && engine.lfo_routes[lfo].erase(static_cast<std::uint32_t>(route_id));
    });
}

void velmo_engine_clear_lfo_routes(EngineHandle* handle, uint32_t lfo) {
    with_structure_void(handle, [&](EngineHandle& engine) {
        if (lfo < kLfoCount) {
            // Ids are never reused: the counter stays.
            engine.lfo_routes[lfo].count = 0;
        }
    });
}

uint32_t velmo_engine_get_lfo_route_count(const EngineHandle* handle, uint32_t lfo) {
    return with_structure(handle, uint32_t{0}, [&](EngineHandle& engine) {
        return lfo < kLfoCount ? static_cast<uint32_t>(engine.lfo_routes[lfo].count) : uint32_t{0};
    });
}

}  // extern "C"
