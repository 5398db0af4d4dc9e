// The 4 × 8 clip grid of the loop mixer: clips are loaded into slots, launched and stopped on the next
// quarter beat, beat or bar (or at a given beat), launched a row at a time as scenes, and trimmed. Every
// operation posts through the loop mixer's queue; readers take the published snapshot.

#include <cmath>
#include <cstdint>

#include "engine/engine_handle.h"
#include "ffi/entry_guard.h"
#include "ffi/family_support.h"
#include "ffi/source_buffer.h"
#include "mixer/clip_grid.h"
#include "mixer/mixer_control.h"
#include "velmo_engine.h"

namespace {

using velmo::mixer::is_clip_slot;
using velmo::mixer::is_clip_track;
using velmo::mixer::kMaxQuantization;

// Quantization indices 0–2; a trim also takes 3, for at once.
constexpr std::uint32_t kTrimAtOnce = 3;

// A scene call names a row but no track, so track 0 stands in and the row limit stays defined in
// one place, is_clip_slot.
bool valid_row(std::uint32_t row) {
    return is_clip_slot(0, row);
}

}  // namespace

extern "C" {

bool velmo_engine_clip_load(EngineHandle* handle, uint32_t track, uint32_t row, const float* samples,
                            uint32_t frames, uint32_t channels, float sample_rate, float bpm) {
    // The handle is tested first because guarded, unlike with_engine, does no null check and the
    // body dereferences it. NaN, infinity, zero and negative tempos are all refused before the
    // samples are looked at.
    if (handle == nullptr || !is_clip_slot(track, row) || !(std::isfinite(bpm) && bpm > 0.0f)) {
        return false;
    }
    return velmo::ffi::guarded(false, [&] {
        // A refused source gives an empty optional, and the short circuit below then returns false
        // without dereferencing it or calling the mixer. An accepted buffer is moved onwards, so
        // nothing may use it after that call.
        auto buffer = velmo::ffi::source_buffer(samples, frames, channels, sample_rate);
        return buffer.has_value() && handle->mixer_control.clip_load(track, row, std::move(*buffer), bpm);
    });
}

bool velmo_engine_clip_unload(EngineHandle* handle, uint32_t track, uint32_t row) {
    // False covers a bad argument, a throw and the mixer's own refusal alike.
    if (handle == nullptr || !is_clip_slot(track, row)) {
        return false;
    }
    return velmo::ffi::guarded(false, [&] { return handle->mixer_control.clip_unload(track, row); });
}

// Returns nothing, so the caller does not learn whether the clear took place.
void velmo_engine_clip_clear(EngineHandle* handle) {
    if (handle != nullptr) {
        velmo::ffi::guarded_void([&] { handle->mixer_control.clip_clear(); });
    }
}

bool velmo_engine_clip_launch(EngineHandle* handle, uint32_t track, uint32_t row, uint32_t quantization) {
    // The range is tested on the full 32-bit value, before the cast to 8 bits: 256 would otherwise
    // shrink to 0 and be taken for a valid quantization.
    if (handle == nullptr || !is_clip_slot(track, row) || quantization > kMaxQuantization) {
        return false;
    }
    return velmo::ffi::guarded(false, [&] {
        return handle->mixer_control.clip_launch(track, row, static_cast<std::uint8_t>(quantization));
    });
}

bool velmo_engine_clip_launch_at_beat(EngineHandle* handle, uint32_t track, uint32_t row, double beat) {
    // The beat needs just to be finite; a negative beat, or one already behind the playhead, is
    // passed to the mixer as it is.
    if (handle == nullptr || !is_clip_slot(track, row) || !std::isfinite(beat)) {
        return false;
    }
    return velmo::ffi::guarded(false, [&] { return handle->mixer_control.clip_launch_at(track, row, beat); });
}

// One call covers the whole row, so the mixer gets a single request instead of one launch per
// track from here.
bool velmo_engine_clip_launch_scene(EngineHandle* handle, uint32_t row, uint32_t quantization) {
    if (handle == nullptr || !valid_row(row) || quantization > kMaxQuantization) {
        return false;
    }
    return velmo::ffi::guarded(false, [&] {
        return handle->mixer_control.clip_launch_scene(row, static_cast<std::uint8_t>(quantization));
    });
}

bool velmo_engine_clip_launch_scene_at_beat(EngineHandle* handle, uint32_t row, double beat) {
    // Same beat rule as the single-clip launch; NaN must not get through, since it compares false
    // with every beat.
    if (handle == nullptr || !valid_row(row) || !std::isfinite(beat)) {
        return false;
    }
    return velmo::ffi::guarded(false, [&] { return handle->mixer_control.clip_launch_scene_at(row, beat); });
}

// A stop addresses the track, not a slot, so no row is needed.
bool velmo_engine_clip_stop(EngineHandle* handle, uint32_t track, uint32_t quantization) {
    if (handle == nullptr || !is_clip_track(track) || quantization > kMaxQuantization) {
        return false;
    }
    return velmo::ffi::guarded(false, [&] {
        return handle->mixer_control.clip_stop(track, static_cast<std::uint8_t>(quantization));
    });
}

bool velmo_engine_clip_stop_at_beat(EngineHandle* handle, uint32_t track, double beat) {
    if (handle == nullptr || !is_clip_track(track) || !std::isfinite(beat)) {
        return false;
    }
    return velmo::ffi::guarded(false, [&] { return handle->mixer_control.clip_stop_at(track, beat); });
}

// A track out of range is ignored silently, as is a null handle.
void velmo_engine_clip_cancel(EngineHandle* handle, uint32_t track) {
    if (handle != nullptr && is_clip_track(track)) {
        velmo::ffi::guarded_void([&] { handle->mixer_control.clip_cancel(track); });
    }
}

void velmo_engine_clip_cancel_all(EngineHandle* handle) {
    if (handle != nullptr) {
        velmo::ffi::guarded_void([&] { handle->mixer_control.clip_cancel_all(); });
    }
}

// The trim's extra index 3 is refused here, because the limit is kMaxQuantization and not
// kTrimAtOnce.
bool velmo_engine_clip_set_default_quantization(EngineHandle* handle, uint32_t quantization) {
    if (handle == nullptr || quantization > kMaxQuantization) {
        return false;
    }
    return velmo::ffi::guarded(false, [&] {
        return handle->mixer_control.clip_set_default_quantization(static_cast<std::uint8_t>(quantization));
    });
}

// Accepts one more quantization index than the launch and stop calls. All arguments are checked
// before anything is posted, so a refused trim leaves the current one in place.
bool velmo_engine_clip_set_trim(EngineHandle* handle, uint32_t track, uint32_t row, uint32_t quantization,
                                double start, double end) {
    if (handle == nullptr || !is_clip_slot(track, row) || quantization > kTrimAtOnce) {
        return false;
    }
    // Trim points are fractions from 0 to 1, both ends included.
    const auto inside = [](double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; };
    // Equal points would leave an empty region and are refused. Their order is not tested: 0.75
    // and 0.25 pass and are posted in that order.
    if (!inside(start) || !inside(end) || start == end) {
        return false;
    }
    // The C interface's 3 is translated to the mixer's own at-once constant, so the two numberings
    // need not match; 0 to 2 go through unchanged.
    const std::uint8_t posted =
        quantization == kTrimAtOnce ? velmo::mixer::kAtOnce : static_cast<std::uint8_t>(quantization);
    return velmo::ffi::guarded(
        false, [&] { return handle->mixer_control.clip_set_trim(track, row, posted, start, end); });
}

uint32_t velmo_engine_clip_get_state(const EngineHandle* handle, uint32_t track, uint32_t row) {
    if (handle == nullptr || !is_clip_slot(track, row)) {
        return 0;
    }
    // The unsigned literal sets the result type, because guarded deduces it from the fallback; a
    // plain 0 would turn the state into an int.
    return velmo::ffi::guarded(0u, [&] { return handle->mixer_control.clip_slot_state(track, row); });
}

// clip_set_trim admits values from 0 to 1 only, so -1 cannot be confused with a trim point it
// posted.
double velmo_engine_clip_get_trim_start(const EngineHandle* handle, uint32_t track, uint32_t row) {
    if (handle == nullptr || !is_clip_slot(track, row)) {
        return -1.0;
    }
    return velmo::ffi::guarded(-1.0, [&] { return handle->mixer_control.clip_trim_start(track, row); });
}

double velmo_engine_clip_get_trim_end(const EngineHandle* handle, uint32_t track, uint32_t row) {
    if (handle == nullptr || !is_clip_slot(track, row)) {
        return -1.0;
    }
    return velmo::ffi::guarded(-1.0, [&] { return handle->mixer_control.clip_trim_end(track, row); });
}

// Rows count from 0, which leaves -1 free for a bad track, a null handle or a failure.
int32_t velmo_engine_clip_get_active_row(const EngineHandle* handle, uint32_t track) {
    if (handle == nullptr || !is_clip_track(track)) {
        return -1;
    }
    return velmo::ffi::guarded(-1, [&] { return handle->mixer_control.clip_active_row(track); });
}

// Active and queued row come from two calls, so a launch taking effect between them can make the
// pair inconsistent; do not treat them as one reading.
int32_t velmo_engine_clip_get_queued_row(const EngineHandle* handle, uint32_t track) {
    if (handle == nullptr || !is_clip_track(track)) {
        return -1;
    }
    return velmo::ffi::guarded(-1, [&] { return handle->mixer_control.clip_queued_row(track); });
}

double velmo_engine_clip_get_scheduled_beat(const EngineHandle* handle, uint32_t track) {
    if (handle == nullptr || !is_clip_track(track)) {
        return -1.0;
    }
    return velmo::ffi::guarded(-1.0, [&] { return handle->mixer_control.clip_scheduled_beat(track); });
}

double velmo_engine_clip_get_active_playhead(const EngineHandle* handle, uint32_t track) {
    if (handle == nullptr || !is_clip_track(track)) {
        return -1.0;
    }
    return velmo::ffi::guarded(-1.0, [&] { return handle->mixer_control.clip_active_playhead(track); });
}

// False also answers for a track out of range, so it does not prove that the track exists.
bool velmo_engine_clip_is_stop_queued(const EngineHandle* handle, uint32_t track) {
    if (handle == nullptr || !is_clip_track(track)) {
        return false;
    }
    return velmo::ffi::guarded(false, [&] { return handle->mixer_control.clip_stop_queued(track); });
}

// The fallback is itself a valid index, unlike the -1 of the other readers, so a caller may hand
// the result straight back to the setter.
uint32_t velmo_engine_clip_get_default_quantization(const EngineHandle* handle) {
    if (handle == nullptr) {
        return 2;
    }
    return velmo::ffi::guarded(2u, [&] { return handle->mixer_control.clip_default_quantization(); });
}

}  // extern "C"
