// The performance recorder at the C interface. The recorder runs inside the block (it follows the transport
// frame by frame and records what is played there), so arming, the record mode and clearing are posted for
// the block to take at its start, and every reading comes from what the block published at its end, or from
// the control side's record of an edit the block has not taken yet (see engine/recorder_hand_over.h).
// Control threads take the control side's mutex among themselves while they edit; readers take no lock.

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

// Posts `edit(recorder)` for the block and records the view it leaves, `leaves(view as seen now)`, with the
// edit's number; nothing changes when the mailbox is full.
template <typename Leaves, typename Edit>
void edit_recorder(EngineHandle* handle, Leaves leaves, Edit edit) noexcept {
    with_engine_void(handle, [&](EngineHandle& engine) {
        RecorderHandOver& hand_over = engine.recorder_hand_over;
        const std::lock_guard<std::mutex> lock(engine.control_side.mutex);
        // Numbers only grow: one that a refused post used up is simply never published.
        const std::uint64_t number = hand_over.next_edit++;
        RecorderRecord record = hand_over.record.load();
        record.view = leaves(recorder_view(engine));
        record.edit = number;
        const bool posted = post_edit(engine, [number, edit](EngineHandle& target) noexcept {
            edit(target.performance);
            target.recorder_hand_over.edits_applied = number;
        });
        if (posted) {
            hand_over.record.store(record);
        }
    });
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
    edit_recorder(
        handle,
        [armed](RecorderView seen) {
            // Arming or disarming ends a pass in progress; asking for what is already so changes nothing.
            if (seen.armed != armed) {
                seen.armed = armed;
                seen.recording = false;
            }
            return seen;
        },
        [armed](velmo::performance::PerformanceRecorder& recorder) { recorder.set_armed(armed); });
}

bool velmo_engine_perf_is_record_armed(const EngineHandle* handle) {
    return with_engine(handle, false, [&](EngineHandle& engine) { return recorder_view(engine).armed; });
}

void velmo_engine_perf_set_record_mode(EngineHandle* handle, uint32_t mode) {
    if (mode != kOnePassMode && mode != kOverdubMode) {
        return;
    }
    with_engine_void(handle, [&](EngineHandle& engine) {
        const bool one_pass = mode == kOnePassMode;
        const std::lock_guard<std::mutex> lock(engine.control_side.mutex);
        const bool posted = post_edit(
            engine, [one_pass](EngineHandle& target) noexcept { target.performance.set_one_pass(one_pass); });
        if (posted) {
            RecorderRecord record = engine.recorder_hand_over.record.load();
            record.one_pass = one_pass;
            engine.recorder_hand_over.record.store(record);
        }
    });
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
    edit_recorder(
        handle,
        [](RecorderView seen) {
            seen.clip_cleared = true;
            return seen;
        },
        [](velmo::performance::PerformanceRecorder& recorder) { recorder.clear_clip(); });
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
