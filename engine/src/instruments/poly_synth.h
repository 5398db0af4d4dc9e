#pragma once

// Six-voice polyphonic synthesizer for chords. Each voice plays one MIDI note through two slightly detuned
// oscillators that crossfade from sawtooth to square, a resonant low-pass with its own ADSR envelope, and an
// ADSR amplitude envelope. Notes sustain until released. The fourteen sound parameters are normalised 0…1,
// smoothed over 15 ms and shared by all voices.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/envelope.h"
#include "dsp/interfaces.h"
#include "dsp/smoother.h"
#include "dsp/smoother_bulk.h"
#include "dsp/state_variable_tpt.h"
#include "instruments/cached_mapping.h"

namespace velmo::instruments {

using dsp::SmoothedParam;

inline constexpr std::size_t kPolySynthParameterCount = 14;
inline constexpr std::size_t kPolySynthVoiceCount = 6;

// Parameter indices: the order of PolySynthConfig, PolySynthParams and the engine's index-based setter.
enum PolySynthParam : std::size_t {
    kPolySynthOscShape,
    kPolySynthDetuneAmount,
    kPolySynthFilterCutoff,
    kPolySynthFilterResonance,
    kPolySynthFilterEnvAmount,
    kPolySynthAmpAttack,
    kPolySynthAmpDecay,
    kPolySynthAmpSustain,
    kPolySynthAmpRelease,
    kPolySynthFilterEnvAttack,
    kPolySynthFilterEnvDecay,
    kPolySynthFilterEnvSustain,
    kPolySynthFilterEnvRelease,
    kPolySynthVolume,
};

// The fourteen parameter values 0…1 in index order. A plain copyable value.
struct PolySynthConfig {
    float osc_shape = 0.0f;
    float detune_amount = 0.2f;
    float filter_cutoff = 0.6f;
    float filter_resonance = 0.15f;
    float filter_env_amount = 0.3f;
    float amp_attack = 0.55f;
    float amp_decay = 0.7f;
    float amp_sustain = 0.7f;
    float amp_release = 0.8f;
    float filter_env_attack = 0.5f;
    float filter_env_decay = 0.65f;
    float filter_env_sustain = 0.4f;
    float filter_env_release = 0.75f;
    float volume = 0.7f;

    // The configuration a synthesizer is built with (the member defaults above).
    static PolySynthConfig default_config() { return {}; }
    // The engine's numbered presets 1…4; any other number gives the default configuration.
    static PolySynthConfig preset(std::uint32_t number);

    std::array<float, kPolySynthParameterCount> values() const;
    static PolySynthConfig from_values(const std::array<float, kPolySynthParameterCount>& values);

    friend bool operator==(const PolySynthConfig&, const PolySynthConfig&) = default;
};

// The fourteen shared smoothed parameters, range 0…1, 15 ms smoothing, in index order.
struct PolySynthParams {
    std::array<SmoothedParam, kPolySynthParameterCount> values;

    // Each built settled at the config's value clamped to 0…1.
    static PolySynthParams from_config(const PolySynthConfig& config, float sample_rate);
    // One smoothing step of every parameter. Thread: render. Real-time safe.
    void tick();

    SmoothedParam& operator[](std::size_t index) { return values[index]; }
    const SmoothedParam& operator[](std::size_t index) const { return values[index]; }
};

struct PolySynthVoice {
    dsp::Envelope amp_envelope;     // its active flag ends the voice
    dsp::Envelope filter_envelope;  // opens the filter
    double frequency = 440.0;       // Hz of the note
    double osc_phase = 0.0;         // first oscillator, 0 ≤ phase < 1
    double detune_phase = 0.0;      // second oscillator, 0 ≤ phase < 1
    dsp::StateVariableFilterTpt<dsp::NyquistClamping> filter;
    std::uint64_t start_order = 0;  // the note counter when the voice last started
    float velocity = 1.0f;
    bool active = false;
    std::uint8_t note = 0;

    // Cutoff 1,000 Hz (at most 0.45 × sample rate) and Q 1.
    explicit PolySynthVoice(float sample_rate);
};

class PolySynth final : public dsp::Instrument {
public:
    // Throws std::invalid_argument when 0.45 × sample_rate < 20 Hz (the voice filters cannot exist there).
    // Thread: control (construction).
    PolySynth(const PolySynthConfig& config, float sample_rate);
    explicit PolySynth(float sample_rate) : PolySynth(PolySynthConfig::default_config(), sample_rate) {}
    static PolySynth with_config(const PolySynthConfig& config, float sample_rate) {
        return PolySynth(config, sample_rate);
    }

    // Parameter targets. Thread: any (writes targets only); the render thread glides to them.
    void set_config(const PolySynthConfig& config);
    // Index 0…13 (the caller's to check: the C interface does): value clamped to 0…1 and set as the target.
    void set_parameter(std::size_t index, float value);
    void set_osc_shape(float value) { set_parameter(kPolySynthOscShape, value); }
    void set_detune_amount(float value) { set_parameter(kPolySynthDetuneAmount, value); }
    void set_filter_cutoff(float value) { set_parameter(kPolySynthFilterCutoff, value); }
    void set_filter_resonance(float value) { set_parameter(kPolySynthFilterResonance, value); }
    void set_filter_env_amount(float value) { set_parameter(kPolySynthFilterEnvAmount, value); }
    void set_amp_attack(float value) { set_parameter(kPolySynthAmpAttack, value); }
    void set_amp_decay(float value) { set_parameter(kPolySynthAmpDecay, value); }
    void set_amp_sustain(float value) { set_parameter(kPolySynthAmpSustain, value); }
    void set_amp_release(float value) { set_parameter(kPolySynthAmpRelease, value); }
    void set_volume(float value) { set_parameter(kPolySynthVolume, value); }
    // Every parameter jumps to its target. Thread: render, or any while no tick runs.
    void snap_params();

    // Starts a voice for the MIDI note: the first idle voice, else the one started earliest. The velocity
    // is clamped to 0…1 (NaN counts as 0). Thread: render. Real-time safe.
    void trigger_note(std::uint8_t note, float velocity);
    // Releases every sounding voice at the current time; voices already released keep their release start.
    // A voice still in its attack fades from the level it has reached instead of rising underneath the fade.
    // Thread: render. Real-time safe.
    void release_all();

    // Instrument. trigger_with_velocity plays note 60 (the time is not used). Thread: render.
    void trigger_with_velocity(double time, float velocity) override;
    // Thread: render. Real-time safe.
    float tick(double time) override;
    // True while at least one voice sounds.
    bool is_active() const override;
    // No voice sounds and every parameter is settled: a tick would return exactly 0 and only move the clock.
    bool resting() const { return !is_active() && dsp::all_settled(params_.values); }
    // What resting ticks up to `time` leave behind: the clock that later notes start from stands at `time`.
    // Thread: render. Real-time safe.
    void rest_until(double time) { current_time_ = time; }

    const std::array<PolySynthVoice, kPolySynthVoiceCount>& voices() const { return voices_; }
    std::array<PolySynthVoice, kPolySynthVoiceCount>& voices() { return voices_; }
    const PolySynthParams& params() const { return params_; }
    PolySynthParams& params() { return params_; }
    std::uint64_t note_counter() const { return note_counter_; }
    double current_time() const { return current_time_; }
    float sample_rate() const { return sample_rate_; }

private:
    std::array<PolySynthVoice, kPolySynthVoiceCount> voices_;
    PolySynthParams params_;
    std::uint64_t note_counter_ = 0;
    double current_time_ = 0.0;
    float sample_rate_;
    // 20 × 900^v of the resting cutoff parameter, recomputed only when it moves.
    CachedMapping base_cutoff_;
};

}  // namespace velmo::instruments
