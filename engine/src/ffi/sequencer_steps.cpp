// The steps of the instrument channels' sequencers. Steps are several words each and the block reads them
// as it plays, so every edit is made in the control side's own copy and the whole list posted for the block
// to swap in at its start; the old list comes back and is released on a control thread (the steps' control
// side is engine/step_control). Readers take the control side's copy, or the position the block published.

#include <array>
#include <vector>

#include "engine/step_control.h"
#include "ffi/family_support.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

using instruments::SequencerBlendSetting;
using instruments::SequencerStep;

// At the interface 255 stands for "no note".
constexpr std::uint8_t kNoNote = 255;
// The pattern calls take a bare pointer without a length, so this is the number of bytes a caller
// must provide.
constexpr std::size_t kPatternBytes = 16;

// Edits a channel's steps through its control side; out-of-range channels change nothing.
template <typename Edit>
void edit_steps(EngineHandle* handle, std::uint32_t channel, Edit&& edit) noexcept {
    // The channel is tested before edit_channel_steps is called, so the edit never runs for a
    // channel that has no sequencer steps. The edit receives the whole list and may replace it,
    // which is how a pattern is set in one go.
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (is_instrument_channel(channel)) {
            edit_channel_steps(engine, channel, edit);
        }
    });
}

// The single-step setters all come through here, each call being one edit of one step. The step
// index is not tested at this level; it is handed to edit_channel_step together with the edit.
template <typename Edit>
void edit_step(EngineHandle* handle, std::uint32_t channel, std::uint32_t step, Edit&& edit) noexcept {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (is_instrument_channel(channel)) {
            edit_channel_step(engine, channel, step, edit);
        }
    });
}

// Reads one step of the control side's copy; `fallback` for channels and steps out of range.
template <typename Result, typename Read>
Result read_step(const EngineHandle* handle, std::uint32_t channel, std::uint32_t step, Result fallback,
                 Read&& read) noexcept {
    // The same fallback serves for an engine that cannot be reached, a bad channel and a bad step,
    // so a caller cannot tell these cases apart from the result.
    return with_engine(handle, fallback, [&](EngineHandle& engine) {
        return is_instrument_channel(channel) ? read_channel_step(engine, channel, step, fallback, read)
                                              : fallback;
    });
}

// Turns the interface's byte into the optional kept in a step: 60 becomes a note of 60, 0 is a
// note like the others, and 255 becomes an empty optional.
std::optional<std::uint8_t> note_of(std::uint8_t note) noexcept {
    return note == kNoNote ? std::nullopt : std::optional<std::uint8_t>(note);
}

int32_t current_step(const EngineHandle* handle, std::uint32_t channel) noexcept {
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        if (!is_instrument_channel(channel)) {
            return int32_t{-1};
        }
        // Reads what the block last published, not the control side's steps, so an edit just made
        // does not move this value. A position without a displayed step gives -1, which no step
        // index can equal.
        const auto step = engine.published_positions[channel].load().displayed_step();
        return step ? static_cast<int32_t>(*step) : int32_t{-1};
    });
}

int32_t step_with_lookahead(const EngineHandle* handle, std::uint32_t channel,
                            std::uint32_t frames) noexcept {
    return with_engine(handle, int32_t{-1}, [&](EngineHandle& engine) {
        if (!is_instrument_channel(channel)) {
            return int32_t{-1};
        }
        // The position is loaded once and kept, so the running flag and the step computed from it
        // belong to the same published state. Loading twice could pair a running flag with a
        // position from a later block.
        const instruments::SequencerPosition position = engine.published_positions[channel].load();
        return position.running ? static_cast<int32_t>(position.step_after(frames)) : int32_t{-1};
    });
}

// Shared by the blend and the blend override setters: both write the step's single blend field, so
// the later call wins. After a blend of (0.2, 0.3) and an override of (0.8, 0.9), the step holds
// only the second pair.
void set_blend(EngineHandle* handle, std::uint32_t channel, std::uint32_t step, float x, float y) noexcept {
    edit_step(handle, channel, step,
              [&](SequencerStep& edited) { edited.blend = SequencerBlendSetting::clamped(x, y); });
}

void clear_blend(EngineHandle* handle, std::uint32_t channel, std::uint32_t step) noexcept {
    edit_step(handle, channel, step, [](SequencerStep& edited) { edited.blend.reset(); });
}

}  // namespace
}  // namespace velmo::ffi

using namespace velmo::ffi;
using velmo::instruments::SequencerStep;

extern "C" {

// Takes no handle and returns the default length, so it does not follow the length of any
// channel's present list.
uint32_t velmo_engine_sequencer_step_count(void) {
    return static_cast<uint32_t>(velmo::instruments::Sequencer::kDefaultStepCount);
}

// The calls without a channel parameter work on channel 0; this one equals set_instrument_step
// with channel 0.
void velmo_engine_sequencer_set_step(EngineHandle* handle, uint32_t step, uint8_t active) {
    edit_step(handle, 0, step, [&](SequencerStep& edited) { edited.active = active; });
}

void velmo_engine_sequencer_set_instrument_step(EngineHandle* handle, uint32_t channel, uint32_t step,
                                                uint8_t active) {
    edit_step(handle, channel, step, [&](SequencerStep& edited) { edited.active = active; });
}

void velmo_engine_sequencer_set_instrument_step_with_velocity(EngineHandle* handle, uint32_t channel,
                                                              uint32_t step, uint8_t active, float velocity) {
    // Velocity and active flag change within one edit, so the block cannot swap in a list that has
    // the new flag with the old velocity, as two separate calls would allow.
    edit_step(handle, channel, step, [&](SequencerStep& edited) {
        edited.velocity = clamp_unit(velocity);
        edited.active = active;
    });
}

void velmo_engine_sequencer_set_instrument_step_velocity(EngineHandle* handle, uint32_t channel,
                                                         uint32_t step, float velocity) {
    // Leaves the active flag alone, so a step that is switched off can be given its velocity in
    // advance.
    edit_step(handle, channel, step, [&](SequencerStep& edited) { edited.velocity = clamp_unit(velocity); });
}

void velmo_engine_sequencer_set_instrument_step_note(EngineHandle* handle, uint32_t channel, uint32_t step,
                                                     uint8_t note) {
    // A note of 255 empties the field, with the same result as clear_instrument_step_note.
    edit_step(handle, channel, step, [&](SequencerStep& edited) { edited.note = note_of(note); });
}

void velmo_engine_sequencer_clear_instrument_step_note(EngineHandle* handle, uint32_t channel,
                                                       uint32_t step) {
    edit_step(handle, channel, step, [](SequencerStep& edited) { edited.note.reset(); });
}

void velmo_engine_sequencer_set_instrument_step_blend(EngineHandle* handle, uint32_t channel, uint32_t step,
                                                      float x, float y) {
    set_blend(handle, channel, step, x, y);
}

void velmo_engine_sequencer_set_instrument_step_blend_override(EngineHandle* handle, uint32_t channel,
                                                               uint32_t step, float x, float y) {
    set_blend(handle, channel, step, x, y);
}

void velmo_engine_sequencer_clear_instrument_step_blend(EngineHandle* handle, uint32_t channel,
                                                        uint32_t step) {
    clear_blend(handle, channel, step);
}

void velmo_engine_sequencer_clear_instrument_step_blend_override(EngineHandle* handle, uint32_t channel,
                                                                 uint32_t step) {
    // Resets the same field as the plain blend clear, so it also removes a blend that was set
    // without the override call.
    clear_blend(handle, channel, step);
}

void velmo_engine_sequencer_set_instrument_step_settings(EngineHandle* handle, uint32_t channel,
                                                         uint32_t step, uint8_t active, bool has_velocity,
                                                         bool has_blend, bool has_note, uint8_t note,
                                                         float velocity, float blend_x, float blend_y) {
    // The active flag is written on every call, while the three has_ flags decide about the rest;
    // a false flag keeps the old value and does not reset it. With has_velocity false, a step at
    // velocity 0.7 stays at 0.7 whatever the velocity argument says.
    edit_step(handle, channel, step, [&](SequencerStep& edited) {
        edited.active = active;
        if (has_velocity) {
            edited.velocity = clamp_unit(velocity);
        }
        // A blend can be set here but not removed: has_blend false keeps the present one, and
        // removal takes one of the clear calls.
        if (has_blend) {
            edited.blend = velmo::instruments::SequencerBlendSetting::clamped(blend_x, blend_y);
        }
        // Here has_note with a note of 255 removes the note, whereas has_note false leaves it as
        // it is.
        if (has_note) {
            edited.note = note_of(note);
        }
    });
}

void velmo_engine_sequencer_set_instrument_pattern(EngineHandle* handle, uint32_t channel,
                                                   const uint8_t* pattern) {
    if (pattern == nullptr) {
        return;
    }
    // Sixteen fresh steps: velocity 1, no note, no blend.
    std::vector<SequencerStep> fresh =
        velmo::instruments::steps_from_pattern(std::span<const std::uint8_t>(pattern, kPatternBytes));
    // Replaces the whole list, so earlier velocities, notes and blends of the channel are lost.
    // The edit moves the prepared steps out, so it may run only once per call; a second run would
    // install a moved-from vector.
    edit_steps(handle, channel, [&](std::vector<SequencerStep>& steps) {
        steps = std::move(fresh);
        return true;
    });
}

void velmo_engine_sequencer_set_instrument_note_pattern(EngineHandle* handle, uint32_t channel,
                                                        const uint8_t* notes) {
    if (notes == nullptr) {
        return;
    }
    edit_steps(handle, channel, [&](std::vector<SequencerStep>& steps) {
        // The shorter of the two lengths bounds the loop. A list of 8 steps takes the first 8
        // bytes, and in a list of 32 the steps from index 16 on keep their notes. Active flags,
        // velocities and blends are untouched.
        const std::size_t count = std::min(kPatternBytes, steps.size());
        for (std::size_t i = 0; i < count; ++i) {
            steps[i].note = note_of(notes[i]);
        }
        return true;
    });
}

uint8_t velmo_engine_sequencer_get_instrument_step_enabled(const EngineHandle* handle, uint32_t channel,
                                                           uint32_t step) {
    return read_step(handle, channel, step, uint8_t{0},
                     [](const SequencerStep& read) { return read.active; });
}

float velmo_engine_sequencer_get_instrument_step_velocity(const EngineHandle* handle, uint32_t channel,
                                                          uint32_t step) {
    return read_step(handle, channel, step, 0.0f, [](const SequencerStep& read) { return read.velocity; });
}

uint8_t velmo_engine_sequencer_get_instrument_step_note(const EngineHandle* handle, uint32_t channel,
                                                        uint32_t step) {
    // Gives 255 for a step without a note as well as for a channel or step out of range. The value
    // can be passed back to the note setter unchanged, which then leaves the note empty.
    return read_step(handle, channel, step, uint8_t{255},
                     [](const SequencerStep& read) { return read.note.value_or(uint8_t{255}); });
}

float velmo_engine_sequencer_get_instrument_step_blend_x(const EngineHandle* handle, uint32_t channel,
                                                         uint32_t step) {
    // -1 means there is no blend to read. The x and y readers are separate reads of the step, so a
    // caller that needs a matching pair must not let an edit come between the two calls.
    return read_step(handle, channel, step, -1.0f,
                     [](const SequencerStep& read) { return read.blend ? read.blend->x : -1.0f; });
}

float velmo_engine_sequencer_get_instrument_step_blend_y(const EngineHandle* handle, uint32_t channel,
                                                         uint32_t step) {
    return read_step(handle, channel, step, -1.0f,
                     [](const SequencerStep& read) { return read.blend ? read.blend->y : -1.0f; });
}

float velmo_engine_sequencer_get_instrument_step_blend_override_x(const EngineHandle* handle,
                                                                  uint32_t channel, uint32_t step) {
    // There is no separate override value to report: this returns the step's one blend, whichever
    // setter wrote it.
    return velmo_engine_sequencer_get_instrument_step_blend_x(handle, channel, step);
}

float velmo_engine_sequencer_get_instrument_step_blend_override_y(const EngineHandle* handle,
                                                                  uint32_t channel, uint32_t step) {
    return velmo_engine_sequencer_get_instrument_step_blend_y(handle, channel, step);
}

int32_t velmo_engine_sequencer_get_current_step(const EngineHandle* handle) {
    return current_step(handle, 0);
}

int32_t velmo_engine_sequencer_get_instrument_step(const EngineHandle* handle, uint32_t channel) {
    return current_step(handle, channel);
}

// Looks ahead on channel 0 and returns -1 while that sequencer is not running, even for a
// lookahead of 0 frames.
int32_t velmo_engine_sequencer_get_step_with_lookahead(const EngineHandle* handle, uint32_t frames) {
    return step_with_lookahead(handle, 0, frames);
}

int32_t velmo_engine_sequencer_get_instrument_step_with_lookahead(const EngineHandle* handle,
                                                                  uint32_t channel, uint32_t frames) {
    return step_with_lookahead(handle, channel, frames);
}

void velmo_engine_set_sequencer_triggers_enabled(EngineHandle* handle, bool enabled) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        // A lone atomic flag for the whole engine, stored directly instead of going through the
        // step edits. Relaxed order is enough for the flag itself, but it orders nothing else: a
        // reader that sees the new value may not rely on other writes made before it.
        engine.sequencer_triggers_enabled.store(enabled, std::memory_order_relaxed);
    });
}

bool velmo_engine_get_sequencer_triggers_enabled(const EngineHandle* handle) {
    // The fallback is true, so a caller whose handle gives no engine is told that triggers are
    // enabled.
    return with_engine(handle, true, [&](EngineHandle& engine) {
        return engine.sequencer_triggers_enabled.load(std::memory_order_relaxed);
    });
}

}  // extern "C"
