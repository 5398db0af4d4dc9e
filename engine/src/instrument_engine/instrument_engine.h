#pragma once

// The library-level instrument engine: a host for any number of named instruments, the step sequencers that
// drive them by name, LFOs that modulate their parameters by name, a chain of global effects, a master gain,
// per-instrument pan positions and a loop mixer. It produces one mono sample or one stereo frame per call and
// is what the bounce module renders. (The C interface's engine object is a separate, fixed arrangement of the
// same building blocks.)
//
// Threads: no internal locking; one thread at a time uses an Engine (the bounce runs it on the caller's
// thread). A tick does not allocate unless a step carries a note for an instrument seen for the first time
// (its tuning is remembered) or a trigger names a missing instrument (a warning is printed).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dsp/interfaces.h"
#include "dsp/smoother.h"
#include "dsp/stereo_frame.h"
#include "engine/lfo.h"
#include "instruments/sequencer.h"
#include "mixer/loop_mixer.h"

namespace velmo::instrument_engine {

using dsp::Instrument;
using dsp::Modulatable;

// Success, or a failure with its text.
class Outcome {
public:
    static Outcome success() { return Outcome(std::nullopt); }
    static Outcome failure(std::string text) { return Outcome(std::move(text)); }

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    // The failure's text; empty on success.
    std::string_view error() const noexcept {
        return error_ ? std::string_view(*error_) : std::string_view();
    }

private:
    explicit Outcome(std::optional<std::string> error) : error_(std::move(error)) {}

    std::optional<std::string> error_;
};

// Hashes and compares names as views, so lookups by std::string_view build no string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
        return std::hash<std::string_view>{}(name);
    }
};

class Engine {
public:
    static constexpr float kDefaultBpm = 120.0f;
    static constexpr float kDefaultMasterGain = 0.25f;
    static constexpr float kDefaultVelocity = 0.5f;

    // No instruments, sequencers or LFOs; one soft limiter at threshold 1 as the only global effect; master
    // gain 0.25 (0…2, 30 ms); 120 BPM. Throws std::invalid_argument when the sample rate is not finite and
    // positive. Thread: control (allocates).
    explicit Engine(float sample_rate);
    Engine(Engine&&) = default;
    Engine& operator=(Engine&&) = default;

    // Inserts the instrument under the name, releasing one it replaces. A null instrument is ignored.
    void add_instrument(std::string name, std::unique_ptr<Instrument> instrument);
    const Instrument* instrument(std::string_view name) const;
    Instrument* instrument_mut(std::string_view name);
    std::size_t instrument_count() const noexcept { return instruments_.size(); }

    // The sequencer drives the instrument whose name is the sequencer's name.
    void add_sequencer(instruments::Sequencer sequencer);
    std::vector<instruments::Sequencer>& sequencers() noexcept { return sequencers_; }
    const std::vector<instruments::Sequencer>& sequencers() const noexcept { return sequencers_; }

    // Returns the new LFO's index.
    std::size_t add_lfo(engine::Lfo lfo);
    const std::vector<engine::Lfo>& lfos() const noexcept { return lfos_; }
    // Points LFO `index` at the instrument's parameter with the depth; its rate, offset and phase stay.
    // Checks, in order: the instrument exists; it offers modulation; the parameter is one of its modulatable
    // parameters; the LFO exists. The first failing check's text is returned and nothing changes.
    Outcome map_lfo_to_parameter(std::size_t index, std::string_view instrument, std::string_view parameter,
                                 float depth);

    // Global effects process the master signal in list order after the master gain.
    void add_global_effect(std::unique_ptr<dsp::Effect> effect);
    // Releases every global effect, the initial limiter included.
    void clear_global_effects();
    std::size_t global_effect_count() const noexcept { return global_effects_.size(); }

    // Clamped into 0…2; the target moves only by more than 1e-8. NaN is ignored.
    void set_master_gain(float gain);
    float master_gain() const noexcept { return master_gain_.target(); }

    // Creates the name's pan entry (0.5, 10 ms) when needed, then sets its target clamped to 0…1.
    void set_instrument_pan(std::string_view name, float pan);
    // The pan target; 0.5 for a name without an entry.
    float instrument_pan(std::string_view name) const;

    // Queues a trigger performed at the next tick: velocity 0.5, or the given one clamped to 0…1 (NaN → 0).
    void trigger_instrument(std::string_view name);
    void trigger_instrument_with_velocity(std::string_view name, float velocity);
    // The triggers waiting for the next tick, oldest first.
    const std::deque<std::pair<std::string, float>>& pending_triggers() const noexcept {
        return pending_triggers_;
    }

    // The tempo of the LFOs and the loop mixer (a tempo that is not finite and positive leaves the loop
    // mixer as it is). The sequencers keep their own tempos.
    void set_bpm(float bpm);
    float bpm() const noexcept { return bpm_; }
    float sample_rate() const noexcept { return sample_rate_; }

    // Every sequencer stops (its pending start cleared); the loop mixer's transport stops.
    void stop_all_sequencers();
    // Sequencers at step 0 and running, LFO phases 0, the clip grid's transport at beat 0 and running (queued
    // launches dropped, active clips playing), the master gain at its target, no pending triggers or
    // remembered tunings.
    void prepare_for_bounce();

    // One mono sample at `time` (seconds); the caller advances time by 1 / sample rate per call.
    float tick(double time);
    // One stereo frame: each instrument panned by its pan entry (equal power), plus the loop mixer.
    dsp::StereoFrame tick_stereo(double time);

    mixer::Mixer& mixer() noexcept { return *mixer_; }
    const mixer::Mixer& mixer() const noexcept { return *mixer_; }

private:
    void control_step(double time);

    float sample_rate_;
    float bpm_ = kDefaultBpm;
    // The mixer keeps pointers into itself: it lives in its own heap block so the engine may move.
    std::unique_ptr<mixer::Mixer> mixer_;
    std::deque<std::pair<std::string, float>> pending_triggers_;
    std::vector<instruments::Sequencer> sequencers_;
    std::vector<engine::Lfo> lfos_;
    std::vector<std::unique_ptr<dsp::Effect>> global_effects_;
    dsp::SmoothedParam master_gain_;
    std::unordered_map<std::string, std::unique_ptr<Instrument>, NameHash, std::equal_to<>> instruments_;
    std::unordered_map<std::string, dsp::SmoothedParam, NameHash, std::equal_to<>> pans_;
    std::unordered_map<std::string, float, NameHash, std::equal_to<>> note_bases_;
};

}  // namespace velmo::instrument_engine
