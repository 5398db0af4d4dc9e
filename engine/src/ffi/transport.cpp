// Transport, tempo and host time. The sequencers' clock operations and a start scheduled at a host time are
// commands for the render thread (they change several words the block reads); the loop mixer's start, stop
// and reset go through its own command queue, so they keep their order with the clip grid's commands. Tempo,
// swing and the Link flag are single atomic words; the render host time is a seqlocked pair.

#include <algorithm>
#include <cmath>

#include "engine/engine_handle.h"
#include "ffi/entry_guard.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

using instruments::Sequencer;

void apply_start(EngineHandle& engine, EngineCommand&) noexcept {
    engine.pending_start.reset();
    for_each_clock(engine, [](Sequencer& sequencer) {
        sequencer.clear_pending_start();
        sequencer.start_now();
    });
    publish_beat(engine);
}

void apply_start_at_host_time(EngineHandle& engine, EngineCommand& command) noexcept {
    engine.pending_start = PendingStart{command.words[0], command.values[0]};
    for_each_clock(engine, [](Sequencer& sequencer) {
        sequencer.clear_pending_start();
        sequencer.stop();
    });
}

void apply_stop(EngineHandle& engine, EngineCommand&) noexcept {
    engine.pending_start.reset();
    for_each_clock(engine, [](Sequencer& sequencer) {
        sequencer.clear_pending_start();
        sequencer.stop();
    });
    for (auto& rack : engine.samplers) {
        if (rack) {
            rack->stop_pattern();
        }
    }
    publish_beat(engine);
}

void apply_reset(EngineHandle& engine, EngineCommand&) noexcept {
    engine.pending_start.reset();
    for (auto& rack : engine.samplers) {
        if (rack) {
            rack->transport_reset();
        }
    }
    for_each_clock(engine, [](Sequencer& sequencer) {
        sequencer.clear_pending_start();
        sequencer.reset();
    });
    publish_beat(engine);
}

// The sequencers and the loop mixer's transport move together on the render thread, so a seek that the
// audio host sends from its render callback never waits for the mixer's queue.
void apply_seek(EngineHandle& engine, EngineCommand& command) noexcept {
    const double beat = command.values[0];
    for_each_clock(engine, [beat](Sequencer& sequencer) {
        sequencer.clear_pending_start();
        sequencer.seek_to_beat(beat);
    });
    engine.mixer.transport_seek(beat);
    publish_beat(engine);
}

EngineCommand clock_command(EngineCommand::Apply apply) noexcept {
    EngineCommand command;
    command.apply = apply;
    return command;
}

}  // namespace
}  // namespace velmo::ffi

extern "C" {

using velmo::ffi::clock_command;
using velmo::ffi::guarded_void;
using velmo::ffi::post_command;

void velmo_engine_sequencer_start(EngineHandle* handle) {
    if (handle == nullptr) {
        return;
    }
    guarded_void([&] {
        post_command(*handle, clock_command(velmo::ffi::apply_start));
        handle->mixer_control.transport_start();
    });
}

void velmo_engine_sequencer_start_at_host_time(EngineHandle* handle, uint64_t host_time, double beat) {
    // A beat that is not finite would leave every clock at no position at all: refused, nothing changes.
    if (handle == nullptr || !std::isfinite(beat)) {
        return;
    }
    guarded_void([&] {
        velmo::ffi::EngineCommand command = clock_command(velmo::ffi::apply_start_at_host_time);
        command.words[0] = host_time;
        command.values[0] = beat;
        post_command(*handle, std::move(command));
        handle->mixer_control.transport_stop();
    });
}

void velmo_engine_sequencer_stop(EngineHandle* handle) {
    if (handle == nullptr) {
        return;
    }
    guarded_void([&] {
        post_command(*handle, clock_command(velmo::ffi::apply_stop));
        handle->mixer_control.transport_stop();
    });
}

void velmo_engine_sequencer_reset(EngineHandle* handle) {
    if (handle == nullptr) {
        return;
    }
    guarded_void([&] {
        post_command(*handle, clock_command(velmo::ffi::apply_reset));
        handle->mixer_control.transport_reset();
    });
}

double velmo_engine_sequencer_get_beat_position(const EngineHandle* handle) {
    return handle == nullptr ? 0.0 : handle->published_beat.load(std::memory_order_relaxed);
}

void velmo_engine_sequencer_set_beat_position(EngineHandle* handle, double beat) {
    // A beat that is not a number has no step to go to.
    if (handle == nullptr || !std::isfinite(beat)) {
        return;
    }
    velmo::ffi::EngineCommand command = clock_command(velmo::ffi::apply_seek);
    command.values[0] = beat;
    // The audio host calls this from its render callback: nothing may be freed here.
    post_command(*handle, std::move(command), velmo::ffi::Release::keep);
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
    handle->bpm.store(bpm, std::memory_order_relaxed);
    handle->delay.set_bpm(bpm);
    handle->mixer_graph.set_bpm(bpm);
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
