#pragma once

// A looping row of steps on a sixteenth-note grid, advanced once per output sample. It keeps its own sample
// clock, tempo and swing and reports when a step fires (velocity, optional note, optional blend position),
// so its owner can trigger an instrument on the exact sample.
//
// Timing: every step boundary is computed from the step's absolute position on the grid, in double
// precision, relative to an anchor (a sample-counter value and the grid position it stands for). Rounding
// therefore never accumulates: at 120 BPM and 44,100 Hz (5,512.5 samples per step) step k fires at
// round(k × 5,512.5), and after hours of beats the sequencer is still on the transport's grid. A start at a
// fractional beat anchors the grid at that beat, so the steps after it land where the transport expects
// them.
//
// Threads: a sequencer belongs to the engine that owns it and is ticked, started, stopped and re-timed on
// the render thread; the engine brings control-side changes there through its command mailbox. Ticking is
// real-time safe (no allocation, constant work); replacing the steps allocates and belongs to the control
// side of that hand-over.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/smoother.h"

namespace velmo::instruments {

// A position on the blend pad.
struct SequencerBlendSetting {
    float x = 0.0f;  // 0…1
    float y = 0.0f;  // 0…1

    // Each coordinate clamped to 0…1 (NaN counts as 0).
    static SequencerBlendSetting clamped(float x, float y);

    bool operator==(const SequencerBlendSetting&) const = default;
};

struct SequencerStep {
    std::uint8_t active = 0;           // fires when non-zero; a byte pattern stores each byte unchanged
    float velocity = 1.0f;             // 0…1
    std::optional<std::uint8_t> note;  // MIDI note number (a sampler rack stores its slot here)
    std::optional<SequencerBlendSetting> blend;  // none: the channel's own blend-pad position applies

    // Velocity clamped to 0…1; no note, no blend.
    static SequencerStep with_velocity(std::uint8_t active, float velocity);
    // The same, with the given blend stored as it is.
    static SequencerStep with_velocity_and_blend(std::uint8_t active, float velocity,
                                                 std::optional<SequencerBlendSetting> blend);

    bool operator==(const SequencerStep&) const = default;
};

// The parts of a step that set_step_with_settings changes; absent parts leave the step as it is.
struct StepSettings {
    std::optional<float> velocity;
    std::optional<SequencerBlendSetting> blend;
    std::optional<std::uint8_t> note;
};

// What a tick reports when an active step fires. The name is borrowed from the sequencer.
struct SequencerTrigger {
    std::string_view name;
    float velocity = 1.0f;
    std::optional<std::uint8_t> note;
    std::optional<SequencerBlendSetting> blend;
};

// The short form of a trigger: the sequencer's name and the step's velocity.
struct SequencerHit {
    std::string_view name;
    float velocity = 1.0f;
};

// One step per byte: active = the byte, velocity 1.0, no note, no blend.
std::vector<SequencerStep> steps_from_pattern(std::span<const std::uint8_t> pattern);

// A sequencer's playing position as a value: what the step readings are computed from.
struct SequencerPosition {
    std::uint64_t sample_counter = 0;
    std::uint64_t next_boundary = 0;
    std::uint64_t current_step = 0;
    std::uint64_t last_played_step = 0;
    std::uint64_t step_count = 0;
    float samples_per_step = 0.0f;
    bool running = false;
    bool mid_step = false;

    // The step shown as playing: the last played step while running, otherwise none.
    std::optional<std::uint64_t> displayed_step() const noexcept;
    // The step that will have fired last after `samples` more ticks (while running and with steps; else the
    // last played step).
    std::uint64_t step_after(std::uint64_t samples) const noexcept;
};

class Sequencer {
public:
    static constexpr std::size_t kDefaultStepCount = 16;

    // Stopped, at step 0, with straight swing (0.5, smoothed over 15 ms). Throws std::invalid_argument when
    // the tempo or the sample rate is not finite and positive.
    // Thread: control (allocates the name and the steps).
    Sequencer(std::vector<SequencerStep> steps, std::string name, float bpm, float sample_rate);
    static Sequencer from_pattern(std::span<const std::uint8_t> pattern, std::string name, float bpm,
                                  float sample_rate);
    // Sixteen inactive steps.
    static Sequencer new_named(std::string name, float bpm, float sample_rate);

    // Pattern editing. Replacing the steps allocates (thread: control side of the engine's hand-over); the
    // per-step setters do not, and ignore an index at or beyond the step count.
    void set_pattern(std::span<const std::uint8_t> pattern);
    void set_pattern_with_velocity(std::vector<SequencerStep> steps);
    // Exchanges the step list with `steps` (built on the control side); the old list comes back in it, so
    // nothing is allocated or freed here. Thread: render. Real-time safe.
    void swap_steps(std::vector<SequencerStep>& steps) noexcept;
    // The active bytes of all steps, in order.
    std::vector<std::uint8_t> pattern() const;
    // For each of the first min(bytes, steps) steps: 255 removes the note, any other byte becomes it.
    void set_note_pattern(std::span<const std::uint8_t> notes);
    void set_step_velocity(std::size_t index, float velocity);
    void set_step_with_velocity(std::size_t index, std::uint8_t active, float velocity);
    // The step's blend becomes (x, y), each clamped to 0…1. Both names are the same operation.
    void set_step_blend(std::size_t index, float x, float y);
    void set_step_blend_override(std::size_t index, float x, float y) { set_step_blend(index, x, y); }
    // Sets the active flag, then each present part (velocity clamped, blend and note stored as given).
    void set_step_with_settings(std::size_t index, std::uint8_t active, const StepSettings& settings);

    // Clamps to 0…1 and glides the swing there (0.5 is straight; 1 delays the odd steps by a whole step).
    // Thread: any (the swing is a thread-safe smoothed parameter).
    void set_swing(float value);

    // Advances one sample. Returns the trigger of an active step that fires on this sample.
    // Thread: render. Real-time safe. Inline for the idle case, which hosts meet on nearly every sample.
    std::optional<SequencerTrigger> tick_with_settings() {
        if (!running_ || steps_.empty()) {
            // The grid stands still with the clock: while nothing plays, the position the sequencer was left
            // at (by a stop or a seek) stays where it is relative to the counter.
            anchor_sample_ += 1.0;
            ++sample_counter_;
            return std::nullopt;
        }
        return tick_running();
    }
    std::optional<SequencerTrigger> tick_with_overrides() { return tick_with_settings(); }
    // How many of the next ticks fire no step: every one while stopped or without steps (the maximum count),
    // else the samples left before the next boundary.
    std::uint64_t quiet_ticks() const noexcept {
        if (!running_ || steps_.empty()) {
            return UINT64_MAX;
        }
        return sample_counter_ < next_boundary_ ? next_boundary_ - sample_counter_ : 0;
    }
    // Exactly what `ticks` ticks do when none of them fires a step (at most quiet_ticks()), in one go: the
    // clock moves on, and the swing glides on sample by sample only while it moves. Thread: render. Real-time
    // safe.
    void skip_quiet_ticks(std::uint64_t ticks) noexcept;
    std::optional<SequencerHit> tick();

    // Transport actions. Thread: render (through the engine's mailbox). Real-time safe.
    // Running; the current step fires on the next tick and the grid runs on from it. After a seek to a
    // fractional beat the current step fires at once and the steps after it keep the sought grid.
    void start_now();
    // Not running; counters and steps kept.
    void stop();
    // Running from `beat`: step floor(4 × beat) fires on the next tick with the sample counter at the part
    // of that step already played, and the grid is anchored at the beat, so later steps follow the transport.
    void start_at_beat(double beat);
    // Sample counter, boundaries and step indices back to 0; the running flag is kept.
    void reset();
    // Places the sequencer at `beat` without changing the running flag: a running sequencer fires the next
    // step where the grid through that beat puts it (or at once when the beat lies exactly on a step).
    void seek_to_beat(double beat);
    // New tempo from the current position on: a running grid bends at this sample, so the position in beats
    // is continuous. A tempo that is not finite and positive is ignored.
    void set_tempo(float bpm);

    // A pending start (a beat) that the engine keeps on the sequencer until its block render starts it.
    std::optional<double> pending_start() const { return pending_start_; }
    void set_pending_start(double beat) { pending_start_ = beat; }
    void clear_pending_start() { pending_start_.reset(); }

    // Readings.
    // What control threads need to answer where the sequencer is, as one copyable value.
    SequencerPosition position() const noexcept;
    // (last played step + the part of the current step elapsed, at most 1) ÷ 4.
    double beat_position() const;
    // The step shown as playing: the last played step while running, otherwise none.
    std::optional<std::uint64_t> displayed_step() const;
    // The step that will have fired last after `samples` more ticks (while running and with steps; else the
    // last played step).
    std::uint64_t step_after(std::uint64_t samples) const;

    const std::string& name() const { return name_; }
    std::span<const SequencerStep> steps() const { return steps_; }
    std::size_t step_count() const { return steps_.size(); }
    float bpm() const { return bpm_; }
    float sample_rate() const { return sample_rate_; }
    float samples_per_step() const { return samples_per_step_; }
    const dsp::SmoothedParam& swing() const { return swing_; }
    bool running() const { return running_; }
    std::uint64_t sample_counter() const { return sample_counter_; }
    // Sample-counter value at which the next step fires.
    std::uint64_t next_boundary() const { return next_boundary_; }
    // Sample-counter value at which the last step fired.
    std::uint64_t last_step_sample() const { return last_step_sample_; }
    // Index of the step that fires at the next boundary (after a seek into the middle of a step: that step;
    // the next boundary then belongs to the one after it).
    std::uint64_t current_step() const { return current_step_; }
    std::uint64_t last_played_step() const { return last_played_step_; }

private:
    // tick_with_settings while running with steps.
    std::optional<SequencerTrigger> tick_running();
    // Sample-counter position (unrounded) of grid position `grid_step`, without swing.
    double grid_sample(std::uint64_t grid_step) const;
    // Rounded boundary of the upcoming step, with the swing offset of `step_index`'s parity.
    std::uint64_t boundary_for(std::uint64_t grid_step, std::uint64_t step_index) const;
    // Re-anchors the grid so that `grid_step` + `fraction` lies at the current sample counter.
    void anchor_here(std::uint64_t grid_step, double fraction);
    // floor(4 × beat) saturated into u64 (negatives → 0) and the fraction of that step.
    static void split_beat(double beat, std::uint64_t& step, double& fraction);
    void keep_current_step_in_range();

    std::string name_;
    std::vector<SequencerStep> steps_;
    float bpm_;
    float sample_rate_;
    float samples_per_step_;
    dsp::SmoothedParam swing_;
    bool running_ = false;
    std::uint64_t sample_counter_ = 0;
    std::uint64_t next_boundary_ = 0;
    std::uint64_t last_step_sample_ = 0;
    std::uint64_t current_step_ = 0;
    std::uint64_t last_played_step_ = 0;
    std::optional<double> pending_start_;

    // The grid: at sample-counter value anchor_sample_ the transport stands at grid position
    // anchor_step_ + anchor_fraction_ (in steps). next_grid_step_ is the absolute grid position of the step
    // that fires at next_boundary_.
    double anchor_sample_ = 0.0;
    std::uint64_t anchor_step_ = 0;
    double anchor_fraction_ = 0.0;
    std::uint64_t next_grid_step_ = 0;
    // Set by a seek into the middle of a step: the current step has been passed, the next boundary belongs to
    // the step after it, and a start-now fires the current step at once on the sought grid.
    bool mid_step_ = false;
};

}  // namespace velmo::instruments
