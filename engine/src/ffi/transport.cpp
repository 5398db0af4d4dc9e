// Transport, tempo and host time. The clock operations are posted by the transport's control side
// (engine/transport_control), which keeps them in order with the loop mixer's own. Tempo, swing and the Link
// flag are single atomic words; the render host time is a seqlocked pair.

#include <algorithm>
#include <cmath>

#include "engine/transport_control.h"
#include "ffi/entry_guard.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

extern "C" {

using velmo::ffi::guarded_void;

void velmo_engine_sequencer_start(EngineHandle* handle) {
    if (handle == nullptr) {
        return;
    }
    guarded_void([&] { velmo::engine::start_transport(*handle); });
}

void velmo_engine_sequencer_start_at_host_time(EngineHandle* handle, uint64_t host_time, double beat) {
    // A beat that is not finite would leave every clock at no position at all: refused, nothing changes.
    if (handle == nullptr || !std::isfinite(beat)) {
        return;
    }
    guarded_void([&] { velmo::engine::start_transport_at_host_time(*handle, host_time, beat); });
}

void velmo_engine_sequencer_stop(EngineHandle* handle) {
    if (handle == nullptr) {
        return;
    }
    guarded_void([&] { velmo::engine::stop_transport(*handle); });
}

void velmo_engine_sequencer_reset(EngineHandle* handle) {
    if (handle == nullptr) {
        return;
    }
    guarded_void([&] { velmo::engine::reset_transport(*handle); });
}

double velmo_engine_sequencer_get_beat_position(const EngineHandle* handle) {
    return handle == nullptr ? 0.0 : handle->published_beat.load(std::memory_order_relaxed);
}

void velmo_engine_sequencer_set_beat_position(EngineHandle* handle, double beat) {
    // A beat that is not a number has no step to go to.
    if (handle == nullptr || !std::isfinite(beat)) {
        return;
    }
    // The audio host calls this from its render callback.
    velmo::engine::seek_transport(*handle, beat);
}

double velmo_engine_transport_get_beat_position(const EngineHandle* handle) {
    if (handle == nullptr) {
        return 0.0;
    }
    return velmo::ffi::guarded(0.0, [&] { return handle->mixer_control.transport_beat(); });
}

void velmo_engine_set_bpm(EngineHandle* handle, float bpm) {
    // A tempo that is not finite and positive would stall or reverse every clock: refused, nothing changes.
    if (handle == nullptr || !(std::isfinite(bpm) && bpm > 0.0f)) {
        return;
    }
    velmo::engine::set_tempo(*handle, bpm);
}

float velmo_engine_get_bpm(const EngineHandle* handle) {
    return handle == nullptr ? velmo::ffi::kDefaultBpm : handle->bpm.load(std::memory_order_relaxed);
}

void velmo_engine_set_swing(EngineHandle* handle, float swing) {
    if (handle == nullptr || std::isnan(swing)) {
        return;
    }
    handle->swing.store(std::clamp(swing, 0.0f, 1.0f), std::memory_order_relaxed);
}

float velmo_engine_get_swing(const EngineHandle* handle) {
    return handle == nullptr ? velmo::ffi::kDefaultSwing : handle->swing.load(std::memory_order_relaxed);
}

void velmo_engine_set_render_host_time(EngineHandle* handle, uint64_t host_time,
                                       double host_ticks_per_frame) {
    if (handle == nullptr || !(std::isfinite(host_ticks_per_frame) && host_ticks_per_frame > 0.0)) {
        return;
    }
    handle->render_host_time.store(velmo::ffi::RenderHostTime{host_time, host_ticks_per_frame, true});
}

void velmo_engine_set_link_enabled(EngineHandle* handle, bool enabled) {
    if (handle != nullptr) {
        handle->link_enabled.store(enabled, std::memory_order_relaxed);
    }
}

bool velmo_engine_is_link_enabled(const EngineHandle* handle) {
    return handle != nullptr && handle->link_enabled.load(std::memory_order_relaxed);
}

}  // extern "C"
