// The eight LFOs and their routes. Enable flags, timings, amounts and offsets are single words the block
// reads at its start. Route lists are edited in the control side's own copy, which answers at once, and the
// edited list is posted whole for the block to take at its start; the phase is read from what the block
// published (the routes' control side is engine/lfo_route_control). Route parameters are the target
// instrument's parameter index at this interface.

#include "engine/lfo_route_control.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

// The LFO's own synced timings, 0…7.
constexpr std::uint32_t kTimingCount = std::uint32_t{kMaxTiming} + 1;

LfoSettings* settings_of(EngineHandle& engine, std::uint32_t lfo) noexcept {
    return is_lfo(lfo) ? &engine.lfo_settings[lfo] : nullptr;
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
        if (is_lfo(lfo)) {
            engine.lfo_enabled[lfo].store(enabled, std::memory_order_relaxed);
        }
    });
}

bool velmo_engine_get_lfo_enabled(const EngineHandle* handle, uint32_t lfo) {
    return with_engine(handle, false, [&](EngineHandle& engine) {
        return is_lfo(lfo) && engine.lfo_enabled[lfo].load(std::memory_order_relaxed);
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
    return with_engine(handle, -1.0f, [&](EngineHandle& engine) {
        return is_lfo(lfo) ? engine.published_lfo_phase[lfo].load(std::memory_order_relaxed) : -1.0f;
    });
}

void velmo_engine_reset_lfo_phase(EngineHandle* handle, uint32_t lfo) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (is_lfo(lfo)) {
            reset_lfo_phase(engine, lfo);
        }
    });
}

int32_t velmo_engine_add_lfo_route(EngineHandle* handle, uint32_t lfo, int32_t target, int32_t parameter,
                                   float amount) {
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        if (!is_lfo(lfo)) {
            return int32_t{-1};
        }
        // Targets and parameters are kept as given, bit for bit.
        const std::optional<std::uint32_t> id = add_lfo_route(engine, lfo, static_cast<std::uint32_t>(target),
                                                              static_cast<std::uint32_t>(parameter), amount);
        return id ? static_cast<int32_t>(*id) : int32_t{-1};
    });
}

bool velmo_engine_remove_lfo_route(EngineHandle* handle, uint32_t lfo, int32_t route_id) {
    return with_engine(handle, false, [&](EngineHandle& engine) {
        return is_lfo(lfo) && remove_lfo_route(engine, lfo, static_cast<std::uint32_t>(route_id));
    });
}

void velmo_engine_clear_lfo_routes(EngineHandle* handle, uint32_t lfo) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (is_lfo(lfo)) {
            clear_lfo_routes(engine, lfo);
        }
    });
}

uint32_t velmo_engine_get_lfo_route_count(const EngineHandle* handle, uint32_t lfo) {
    return with_engine(handle, uint32_t{0}, [&](EngineHandle& engine) {
        return is_lfo(lfo) ? static_cast<uint32_t>(lfo_route_count(engine, lfo)) : uint32_t{0};
    });
}

}  // extern "C"
