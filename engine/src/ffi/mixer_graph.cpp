// The named-track mixer graph and the effect chains of its tracks. The graph answers from its control-side
// copy at once and hands structural edits and effect parameters to the render thread, which takes them at its
// next block start; strip settings and routes are single words. The graph keeps its control side, and the
// lock control threads take turns on, itself.

#include <cstring>
#include <string>

#include "ffi/family_support.h"
#include "velmo_engine.h"

using namespace velmo::ffi;

extern "C" {

int32_t velmo_engine_mixer_add_track(EngineHandle* handle, const char* name) {
    if (name == nullptr) {
        return -1;
    }
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        const auto track = engine.mixer_graph.add_track(name);
        return track ? static_cast<int32_t>(*track) : int32_t{-1};
    });
}

int32_t velmo_engine_mixer_find_track(const EngineHandle* handle, const char* name) {
    if (name == nullptr) {
        return -1;
    }
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        const auto found = engine.mixer_graph.track_index_by_name(name);
        return found ? static_cast<int32_t>(*found) : int32_t{-1};
    });
}

uint32_t velmo_engine_mixer_get_track_count(const EngineHandle* handle) {
    return with_engine(handle, uint32_t{0}, [&](EngineHandle& engine) {
        return static_cast<uint32_t>(engine.mixer_graph.track_count());
    });
}

const char* velmo_engine_mixer_get_track_name(const EngineHandle* handle, uint32_t track) {
    return with_engine(handle, static_cast<const char*>(nullptr),
                       [&](EngineHandle& engine) { return engine.mixer_graph.track_name(track); });
}

bool velmo_engine_mixer_set_track_name(EngineHandle* handle, uint32_t track, const char* name) {
    if (name == nullptr) {
        return false;
    }
    return with_engine(handle, false,
                       [&](EngineHandle& engine) { return engine.mixer_graph.set_track_name(track, name); });
}

void velmo_engine_mixer_set_track_gain(EngineHandle* handle, uint32_t track, float gain) {
    with_engine_void(handle, [&](EngineHandle& engine) { engine.mixer_graph.set_track_gain(track, gain); });
}

float velmo_engine_mixer_get_track_gain(const EngineHandle* handle, uint32_t track) {
    return with_engine(handle, 1.0f,
                       [&](EngineHandle& engine) { return engine.mixer_graph.track_gain(track); });
}

void velmo_engine_mixer_set_track_pan(EngineHandle* handle, uint32_t track, float pan) {
    with_engine_void(handle, [&](EngineHandle& engine) { engine.mixer_graph.set_track_pan(track, pan); });
}

float velmo_engine_mixer_get_track_pan(const EngineHandle* handle, uint32_t track) {
    return with_engine(handle, 0.5f,
                       [&](EngineHandle& engine) { return engine.mixer_graph.track_pan(track); });
}

void velmo_engine_mixer_set_track_mute(EngineHandle* handle, uint32_t track, bool muted) {
    with_engine_void(handle, [&](EngineHandle& engine) { engine.mixer_graph.set_track_mute(track, muted); });
}

bool velmo_engine_mixer_get_track_mute(const EngineHandle* handle, uint32_t track) {
    return with_engine(handle, false,
                       [&](EngineHandle& engine) { return engine.mixer_graph.track_mute(track); });
}

void velmo_engine_mixer_set_track_solo(EngineHandle* handle, uint32_t track, bool soloed) {
    with_engine_void(handle, [&](EngineHandle& engine) { engine.mixer_graph.set_track_solo(track, soloed); });
}

bool velmo_engine_mixer_get_track_solo(const EngineHandle* handle, uint32_t track) {
    return with_engine(handle, false,
                       [&](EngineHandle& engine) { return engine.mixer_graph.track_solo(track); });
}

float velmo_engine_mixer_get_track_peak(EngineHandle* handle, uint32_t track) {
    return with_engine(handle, 0.0f,
                       [&](EngineHandle& engine) { return engine.mixer_graph.take_track_peak(track); });
}

bool velmo_engine_mixer_route_source(EngineHandle* handle, uint32_t source, uint32_t track) {
    return with_engine(handle, false,
                       [&](EngineHandle& engine) { return engine.mixer_graph.route_source(source, track); });
}

bool velmo_engine_mixer_unroute_source(EngineHandle* handle, uint32_t source) {
    return with_engine(handle, false,
                       [&](EngineHandle& engine) { return engine.mixer_graph.unroute_source(source); });
}

int32_t velmo_engine_mixer_get_source_route(const EngineHandle* handle, uint32_t source) {
    return with_engine(handle, int32_t{-1},
                       [&](EngineHandle& engine) { return engine.mixer_graph.source_route(source); });
}

void velmo_engine_mixer_clear_layout(EngineHandle* handle) {
    with_engine_void(handle, [&](EngineHandle& engine) { engine.mixer_graph.reset(); });
}

void velmo_engine_mixer_reset_default_layout(EngineHandle* handle) {
    // The sampler racks' sources stay available as their registration made them: a layout never changes
    // which racks exist.
    with_engine_void(handle, [&](EngineHandle& engine) { engine.mixer_graph.reset_to_default_layout(); });
}

int32_t velmo_engine_track_effect_add(EngineHandle* handle, uint32_t track, uint32_t effect_id) {
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        const auto added = engine.mixer_graph.effect_add(track, effect_id);
        return added.added ? static_cast<int32_t>(added.slot) : int32_t{-1};
    });
}

bool velmo_engine_track_effect_remove(EngineHandle* handle, uint32_t track, uint32_t slot) {
    return with_engine(handle, false,
                       [&](EngineHandle& engine) { return engine.mixer_graph.effect_remove(track, slot); });
}

bool velmo_engine_track_effect_move(EngineHandle* handle, uint32_t track, uint32_t from, uint32_t to) {
    return with_engine(handle, false,
                       [&](EngineHandle& engine) { return engine.mixer_graph.effect_move(track, from, to); });
}

void velmo_engine_track_effect_clear(EngineHandle* handle, uint32_t track) {
    with_engine_void(handle, [&](EngineHandle& engine) { engine.mixer_graph.effect_clear(track); });
}

void velmo_engine_track_effect_set_param(EngineHandle* handle, uint32_t track, uint32_t slot, uint32_t param,
                                         float value) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        engine.mixer_graph.effect_set_param(track, slot, param, value);
    });
}

uint32_t velmo_engine_track_effect_count(const EngineHandle* handle, uint32_t track) {
    return with_engine(handle, uint32_t{0}, [&](EngineHandle& engine) {
        return static_cast<uint32_t>(engine.mixer_graph.effect_count(track));
    });
}

int32_t velmo_engine_track_effect_type_at(const EngineHandle* handle, uint32_t track, uint32_t slot) {
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        const auto id = engine.mixer_graph.effect_type_at(track, slot);
        return id ? static_cast<int32_t>(*id) : int32_t{-1};
    });
}

}  // extern "C"
