// The performance recorder at the C interface. The recorder advances with every frame of a block and keeps
// growing lists, so every call holds the structure lock.

#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

// Sixteenth steps of 24 ticks (96 per beat).
constexpr std::uint32_t kTicksPerStep = 24;
constexpr std::uint32_t kOnePassMode = 1;
constexpr std::uint32_t kOverdubMode = 0;

template <typename T>
void write_if(T* out, T value) noexcept {
    if (out != nullptr) {
        *out = value;
    }
}

}  // namespace
}  // namespace velmo::ffi

using namespace velmo::ffi;

extern "C" {

void velmo_engine_perf_set_record_armed(EngineHandle* handle, bool armed) {
    with_structure_void(handle, [&](EngineHandle& engine) { engine.performance.set_armed(armed); });
}

bool velmo_engine_perf_is_record_armed(const EngineHandle* handle) {
    return with_structure(handle, false, [&](EngineHandle& engine) { return engine.performance.armed(); });
}

void velmo_engine_perf_set_record_mode(EngineHandle* handle, uint32_t mode) {
    with_structure_void(handle, [&](EngineHandle& engine) {
        if (mode == kOnePassMode || mode == kOverdubMode) {
            engine.performance.set_one_pass(mode == kOnePassMode);
        }
    });
}

uint32_t velmo_engine_perf_get_record_mode(const EngineHandle* handle) {
    return with_structure(handle, kOnePassMode, [&](EngineHandle& engine) {
        return engine.performance.one_pass() ? kOnePassMode : kOverdubMode;
    });
}

bool velmo_engine_perf_is_recording(const EngineHandle* handle) {
    return with_structure(handle, false, [&](EngineHandle& engine) {
        const auto& recorder = engine.performance;
        return recorder.armed() && recorder.recording() && recorder.transport_running();
    });
}

void velmo_engine_perf_clear_clip(EngineHandle* handle) {
    with_structure_void(handle, [&](EngineHandle& engine) { engine.performance.clear_clip(); });
}

uint32_t velmo_engine_perf_get_length_ticks(const EngineHandle* handle) {
    return with_structure(handle, uint32_t{0},
                          [&](EngineHandle& engine) { return engine.performance.loop_ticks(); });
}

uint32_t velmo_engine_perf_get_length_steps(const EngineHandle* handle) {
    return with_structure(handle, uint32_t{0}, [&](EngineHandle& engine) {
        return engine.performance.loop_ticks() / kTicksPerStep;
    });
}

uint32_t velmo_engine_perf_get_event_count(const EngineHandle* handle) {
    return with_structure(handle, uint32_t{0}, [&](EngineHandle& engine) {
        return static_cast<uint32_t>(engine.performance.chord_events().size());
    });
}

bool velmo_engine_perf_get_event(const EngineHandle* handle, uint32_t index, uint32_t* out_start_tick,
                                 uint32_t* out_length_ticks, int32_t* out_root, int32_t* out_scale,
                                 int32_t* out_degree, int32_t* out_voicing, int32_t* out_preset,
                                 int32_t* out_octave, float* out_velocity) {
    return with_structure(handle, false, [&](EngineHandle& engine) {
        const auto& events = engine.performance.chord_events();
        if (index >= events.size()) {
            return false;
        }
        const auto& event = events[index];
        write_if(out_start_tick, event.start_tick);
        write_if(out_length_ticks, event.length_ticks);
        write_if(out_root, event.root);
        write_if(out_scale, event.scale);
        write_if(out_degree, event.degree);
        write_if(out_voicing, event.voicing);
        write_if(out_preset, event.preset);
        write_if(out_octave, event.octave);
        write_if(out_velocity, event.velocity);
        return true;
    });
}

uint32_t velmo_engine_perf_get_sampler_event_count(const EngineHandle* handle) {
    return with_structure(handle, uint32_t{0}, [&](EngineHandle& engine) {
        return static_cast<uint32_t>(engine.performance.sampler_events().size());
    });
}

bool velmo_engine_perf_get_sampler_event(const EngineHandle* handle, uint32_t index, uint32_t* out_tick,
                                         uint32_t* out_rack, uint32_t* out_slot, float* out_velocity) {
    return with_structure(handle, false, [&](EngineHandle& engine) {
        const auto& events = engine.performance.sampler_events();
        if (index >= events.size()) {
            return false;
        }
        const auto& event = events[index];
        write_if(out_tick, event.tick);
        write_if(out_rack, event.rack);
        write_if(out_slot, event.slot);
        write_if(out_velocity, event.velocity);
        return true;
    });
}

}  // extern "C"
