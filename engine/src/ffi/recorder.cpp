// The performance recorder at the C interface. The recorder runs inside the block (it follows the transport
// frame by frame and records what is played there), so arming, the record mode and clearing are posted for
// the block to take at its start, and every reading comes from what the block published at its end, or from
// the control side's record of an edit the block has not taken yet (see engine/recorder_hand_over.h). The
// recorder's control side is engine/recorder_control; readers take no lock.

#include "engine/recorder_control.h"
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

// The clip's events as a caller sees them: none while a clearing waits for the block.
template <typename Result, typename Read>
Result read_clip(const EngineHandle* handle, Result fallback, Read&& read) noexcept {
    return with_engine(handle, fallback, [&](EngineHandle& engine) {
        return recorder_view(engine).clip_cleared ? fallback : read(engine.recorder_hand_over);
    });
}

}  // namespace
}  // namespace velmo::ffi

using namespace velmo::ffi;

extern "C" {

void velmo_engine_perf_set_record_armed(EngineHandle* handle, bool armed) {
    with_engine_void(handle, [&](EngineHandle& engine) { set_recorder_armed(engine, armed); });
}

bool velmo_engine_perf_is_record_armed(const EngineHandle* handle) {
    return with_engine(handle, false, [&](EngineHandle& engine) { return recorder_view(engine).armed; });
}

void velmo_engine_perf_set_record_mode(EngineHandle* handle, uint32_t mode) {
    if (mode != kOnePassMode && mode != kOverdubMode) {
        return;
    }
    with_engine_void(handle,
                     [&](EngineHandle& engine) { set_recorder_one_pass(engine, mode == kOnePassMode); });
}

uint32_t velmo_engine_perf_get_record_mode(const EngineHandle* handle) {
    return with_engine(handle, kOnePassMode, [&](EngineHandle& engine) {
        return engine.recorder_hand_over.record.load().one_pass ? kOnePassMode : kOverdubMode;
    });
}

bool velmo_engine_perf_is_recording(const EngineHandle* handle) {
    return with_engine(handle, false, [&](EngineHandle& engine) { return recorder_view(engine).recording; });
}

void velmo_engine_perf_clear_clip(EngineHandle* handle) {
    with_engine_void(handle, [&](EngineHandle& engine) { clear_recorder_clip(engine); });
}

uint32_t velmo_engine_perf_get_length_ticks(const EngineHandle* handle) {
    return with_engine(handle, uint32_t{0}, [&](EngineHandle& engine) {
        return engine.recorder_hand_over.published.load().loop_ticks;
    });
}

uint32_t velmo_engine_perf_get_length_steps(const EngineHandle* handle) {
    return velmo_engine_perf_get_length_ticks(handle) / kTicksPerStep;
}

uint32_t velmo_engine_perf_get_event_count(const EngineHandle* handle) {
    return read_clip(handle, uint32_t{0},
                     [](const RecorderHandOver& clip) { return static_cast<uint32_t>(clip.chords.size()); });
}

bool velmo_engine_perf_get_event(const EngineHandle* handle, uint32_t index, uint32_t* out_start_tick,
                                 uint32_t* out_length_ticks, int32_t* out_root, int32_t* out_scale,
                                 int32_t* out_degree, int32_t* out_voicing, int32_t* out_preset,
                                 int32_t* out_octave, float* out_velocity) {
    return read_clip(handle, false, [&](const RecorderHandOver& clip) {
        const std::optional<velmo::performance::ChordClipEvent> event = clip.chords.at(index);
        if (!event) {
            return false;
        }
        write_if(out_start_tick, event->start_tick);
        write_if(out_length_ticks, event->length_ticks);
        write_if(out_root, event->root);
        write_if(out_scale, event->scale);
        write_if(out_degree, event->degree);
        write_if(out_voicing, event->voicing);
        write_if(out_preset, event->preset);
        write_if(out_octave, event->octave);
        write_if(out_velocity, event->velocity);
        return true;
    });
}

uint32_t velmo_engine_perf_get_sampler_event_count(const EngineHandle* handle) {
    return read_clip(handle, uint32_t{0}, [](const RecorderHandOver& clip) {
        return static_cast<uint32_t>(clip.sampler_hits.size());
    });
}

bool velmo_engine_perf_get_sampler_event(const EngineHandle* handle, uint32_t index, uint32_t* out_tick,
                                         uint32_t* out_rack, uint32_t* out_slot, float* out_velocity) {
    return read_clip(handle, false, [&](const RecorderHandOver& clip) {
        const std::optional<velmo::performance::SamplerClipEvent> event = clip.sampler_hits.at(index);
        if (!event) {
            return false;
        }
        write_if(out_tick, event->tick);
        write_if(out_rack, event->rack);
        write_if(out_slot, event->slot);
        write_if(out_velocity, event->velocity);
        return true;
    });
}

}  // extern "C"
