// Loop channels 0–3 and their effect chains. Every operation posts a command through the loop mixer's
// queue, applied by the render thread at the start of the next block or before the next frame; readers take
// the snapshot published at the end of the last rendered block.

#include <cmath>
#include <cstdint>
#include <optional>

#include "effects/effect_catalogue.h"
#include "engine/engine_handle.h"
#include "ffi/entry_guard.h"
#include "ffi/family_support.h"
#include "ffi/source_buffer.h"
#include "velmo_engine.h"

namespace {

using velmo::mixer::is_loop_channel;

// Runs a posting operation on a live handle and one of its channels; a failure inside counts as a refusal.
template <typename Body>
void post_on(EngineHandle* handle, std::uint32_t channel, Body&& body) {
    if (handle != nullptr && is_loop_channel(channel)) {
        velmo::ffi::guarded_void([&] { body(handle->mixer_control); });
    }
}
// As post_on, for a value that must be finite.
template <typename Body>
void post_finite_on(EngineHandle* handle, std::uint32_t channel, float value, Body&& body) {
    if (std::isfinite(value)) {
        post_on(handle, channel, std::forward<Body>(body));
    }
}

}  // namespace

extern "C" {

bool velmo_engine_loop_load(EngineHandle* handle, uint32_t channel, const float* samples, uint32_t frames,
                            uint32_t channels, float sample_rate) {
    if (handle == nullptr || !is_loop_channel(channel)) {
        return false;
    }
    return velmo::ffi::guarded(false, [&] {
        auto buffer = velmo::ffi::source_buffer(samples, frames, channels, sample_rate);
        return buffer.has_value() && handle->mixer_control.load(channel, std::move(*buffer));
    });
}

bool velmo_engine_loop_queue_swap(EngineHandle* handle, uint32_t channel, const float* samples,
                                  uint32_t frames, uint32_t channels, uint32_t quantize, float sample_rate,
                                  float source_bpm) {
    if (handle == nullptr || !is_loop_channel(channel)) {
        return false;
    }
    return velmo::ffi::guarded(false, [&] {
        auto buffer = velmo::ffi::source_buffer(samples, frames, channels, sample_rate);
        if (!buffer || buffer->frame_count() == 0) {
            return false;
        }
        buffer->set_source_bpm(
            std::isfinite(source_bpm) && source_bpm > 0.0f ? std::optional<float>(source_bpm) : std::nullopt);
        return handle->mixer_control.queue_swap(channel, std::move(*buffer), quantize);
    });
}

void velmo_engine_loop_cancel_queued_swap(EngineHandle* handle, uint32_t channel) {
    post_on(handle, channel, [&](auto& control) { control.cancel_queued_swap(channel); });
}

void velmo_engine_loop_restart(EngineHandle* handle, uint32_t channel) {
    post_on(handle, channel, [&](auto& control) { control.restart(channel); });
}

void velmo_engine_loop_set_playing(EngineHandle* handle, uint32_t channel, bool playing) {
    post_on(handle, channel, [&](auto& control) { control.set_playing(channel, playing); });
}

void velmo_engine_loop_set_mute(EngineHandle* handle, uint32_t channel, bool muted) {
    post_on(handle, channel, [&](auto& control) { control.set_muted(channel, muted); });
}

void velmo_engine_loop_set_solo(EngineHandle* handle, uint32_t channel, bool soloed) {
    post_on(handle, channel, [&](auto& control) { control.set_soloed(channel, soloed); });
}

// Gains, loop bounds, positions and speeds that are not finite are refused.
void velmo_engine_loop_set_gain(EngineHandle* handle, uint32_t channel, float gain) {
    post_finite_on(handle, channel, gain, [&](auto& control) { control.set_gain(channel, gain); });
}

void velmo_engine_loop_set_start(EngineHandle* handle, uint32_t channel, float start) {
    post_finite_on(handle, channel, start, [&](auto& control) { control.set_loop_start(channel, start); });
}

void velmo_engine_loop_set_end(EngineHandle* handle, uint32_t channel, float end) {
    post_finite_on(handle, channel, end, [&](auto& control) { control.set_loop_end(channel, end); });
}

void velmo_engine_loop_set_position(EngineHandle* handle, uint32_t channel, float position) {
    post_finite_on(handle, channel, position,
                   [&](auto& control) { control.set_position(channel, position); });
}

void velmo_engine_loop_set_speed(EngineHandle* handle, uint32_t channel, float speed) {
    post_finite_on(handle, channel, speed, [&](auto& control) { control.set_speed(channel, speed); });
}

void velmo_engine_loop_set_source_bpm(EngineHandle* handle, uint32_t channel, float bpm) {
    // A tempo that is not a finite number is refused; zero or below clears the source tempo.
    post_finite_on(handle, channel, bpm, [&](auto& control) { control.set_source_bpm(channel, bpm); });
}

void velmo_engine_loop_set_pitch_mode(EngineHandle* handle, uint32_t channel, uint32_t mode) {
    const std::uint8_t posted = (mode == 1 || mode == 2) ? static_cast<std::uint8_t>(mode) : 0;
    post_on(handle, channel, [&](auto& control) { control.set_pitch_mode(channel, posted); });
}

float velmo_engine_loop_get_position(const EngineHandle* handle, uint32_t channel) {
    if (handle == nullptr || !is_loop_channel(channel)) {
        return 0.0f;
    }
    return velmo::ffi::guarded(0.0f, [&] { return handle->mixer_control.position(channel); });
}

float velmo_engine_loop_get_source_bpm(const EngineHandle* handle, uint32_t channel) {
    if (handle == nullptr || !is_loop_channel(channel)) {
        return 0.0f;
    }
    return velmo::ffi::guarded(0.0f, [&] { return handle->mixer_control.source_bpm(channel); });
}

uint32_t velmo_engine_loop_get_pitch_mode(const EngineHandle* handle, uint32_t channel) {
    if (handle == nullptr || !is_loop_channel(channel)) {
        return 0;
    }
    return velmo::ffi::guarded(0u, [&] {
        const std::uint32_t mode = handle->mixer_control.pitch_mode(channel);
        return (mode == 1 || mode == 2) ? mode : 0u;
    });
}

uint32_t velmo_engine_loop_swaps_completed(const EngineHandle* handle, uint32_t channel) {
    if (handle == nullptr || !is_loop_channel(channel)) {
        return 0;
    }
    return velmo::ffi::guarded(0u, [&] { return handle->mixer_control.swaps_completed(channel); });
}

int32_t velmo_engine_loop_effect_add(EngineHandle* handle, uint32_t channel, uint32_t effect_id) {
    if (handle == nullptr || !is_loop_channel(channel) || !velmo::effects::names_slot_effect(effect_id)) {
        return -1;
    }
    return velmo::ffi::guarded(-1, [&] {
        const std::optional<std::size_t> slot = handle->mixer_control.effect_add(channel, effect_id);
        return slot ? static_cast<std::int32_t>(*slot) : -1;
    });
}

bool velmo_engine_loop_effect_remove(EngineHandle* handle, uint32_t channel, uint32_t slot) {
    if (handle == nullptr || !is_loop_channel(channel)) {
        return false;
    }
    return velmo::ffi::guarded(false, [&] { return handle->mixer_control.effect_remove(channel, slot); });
}

bool velmo_engine_loop_effect_move(EngineHandle* handle, uint32_t channel, uint32_t from, uint32_t to) {
    if (handle == nullptr || !is_loop_channel(channel)) {
        return false;
    }
    return velmo::ffi::guarded(false, [&] { return handle->mixer_control.effect_move(channel, from, to); });
}

void velmo_engine_loop_effect_clear(EngineHandle* handle, uint32_t channel) {
    post_on(handle, channel, [&](auto& control) { control.effect_clear(channel); });
}

void velmo_engine_loop_effect_set_param(EngineHandle* handle, uint32_t channel, uint32_t slot, uint32_t param,
                                        float value) {
    post_on(handle, channel, [&](auto& control) { control.effect_set_param(channel, slot, param, value); });
}

uint32_t velmo_engine_loop_effect_count(const EngineHandle* handle, uint32_t channel) {
    if (handle == nullptr) {
        return 0;
    }
    return velmo::ffi::guarded(
        0u, [&] { return static_cast<std::uint32_t>(handle->mixer_control.effect_count(channel)); });
}

int32_t velmo_engine_loop_effect_type_at(const EngineHandle* handle, uint32_t channel, uint32_t slot) {
    if (handle == nullptr) {
        return -1;
    }
    return velmo::ffi::guarded(-1, [&] {
        const std::optional<std::uint32_t> id = handle->mixer_control.effect_type_at(channel, slot);
        return id ? static_cast<std::int32_t>(*id) : -1;
    });
}

}  // extern "C"
