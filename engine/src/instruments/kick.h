#pragma once

// The synthesized bass drum: a swept sine body, a band-limited triangle at 2.5 times its pitch ("punch"), a
// high-passed noise click and an optional filtered pink-noise layer, summed, driven through a feedback
// waveshaper and shaped by an amplitude envelope. Harder hits are shorter: every decay shrinks with the
// square of the velocity.
//
// Threads: the render thread triggers, ticks, applies configurations and snaps; the parameter setters may
// run on a control thread at the same time (each parameter is a thread-safe smoothed value). tick and the
// triggers are real-time safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dsp/envelope.h"
#include "dsp/interfaces.h"
#include "dsp/oscillator.h"
#include "dsp/smoother.h"
#include "dsp/smoother_bulk.h"
#include "dsp/state_variable_tpt.h"
#include "effects/feedback_waveshaper.h"
#include "instruments/drum_parameter_table.h"
#include "instruments/drum_params.h"

namespace velmo::instruments {

// A complete kick sound: 18 normalised values 0…1. The default member values are the `tight` preset.
struct KickConfig {
    static constexpr std::size_t kFieldCount = 18;

    float frequency = 0.22f;             // base pitch 30 + 90 × value Hz
    float punch = 0.0f;                  // triangle layer level 0.7 × value
    float sub = 1.0f;                    // sine body level
    float click = 0.0f;                  // noise click level
    float oscillator_decay = 0.12f;      // layers and sweep: 0.01 + 3.99 × value s
    float pitch_envelope_amount = 0.7f;  // depth of the sweep
    float pitch_envelope_curve = 0.01f;  // sweep curve power 0.1 + 3.9 × value
    float volume = 0.85f;                // output gain
    float pitch_start_ratio = 0.64f;     // sweep start: 1 + 9 × value × amount times the pitch
    float phase_mod_amount = 1.0f;       // depth of the 6 ms transient (off at 0.001 or less)
    float noise_amount = 0.07f;          // pink-noise layer level (off at 0.001 or less)
    float noise_cutoff = 0.01f;          // noise low-pass 20 + 9,980 × value Hz
    float noise_resonance = 0.02f;       // noise low-pass quality 5 × value, within 0.5…10
    float overdrive = 0.2f;              // waveshaper drive 1 + 40 × value³
    float feedback = 0.0f;               // waveshaper feedback 0.98 × value
    float feedback_cutoff = 0.47f;       // waveshaper feedback low-pass 200 + 3,800 × value Hz
    float amp_decay = 0.12f;             // amplitude decay 4 × value s
    float amp_decay_curve = 0.02f;       // amplitude curve power 0.1 + 9.9 × value

    // Presets in the order of the blend-pad corners: 0 tight (the default), 1 punch, 2 loose, 3 dirt.
    static KickConfig tight() { return {}; }
    // (`punch` names a field too, hence the suffix.)
    static KickConfig punch_preset();
    static KickConfig loose();
    static KickConfig dirt();
    static KickConfig default_config() { return tight(); }
    // Preset 0–3; none for another number.
    static std::optional<KickConfig> preset(std::uint32_t index);

    // The eight leading fields (each clamped to 0…1); the rest take the plain-kick values.
    static KickConfig create(float frequency, float punch, float sub, float click, float oscillator_decay,
                             float pitch_envelope_amount, float pitch_envelope_curve, float volume);
    // Every field, in the order above, each clamped to 0…1.
    static KickConfig new_full(const std::array<float, kFieldCount>& values);

    std::array<float, kFieldCount> values() const;
    // The fields as given, unclamped.
    static KickConfig from_values(const std::array<float, kFieldCount>& values);

    // Field by field a × (1 − t) + b × t with t clamped to 0…1.
    static KickConfig lerp(const KickConfig& a, const KickConfig& b, float t);

    bool operator==(const KickConfig&) const = default;
};

// The 19 smoothed parameters: the configuration's fields in order, then tuning.
enum class KickParam : std::size_t {
    frequency,
    punch,
    sub,
    click,
    oscillator_decay,
    pitch_envelope_amount,
    pitch_envelope_curve,
    volume,
    pitch_start_ratio,
    phase_mod_amount,
    noise_amount,
    noise_cutoff,
    noise_resonance,
    overdrive,
    feedback,
    feedback_cutoff,
    amp_decay,
    amp_decay_curve,
    tuning,  // 2^((tuning − 0.5) × 2): an octave either way; 0.5 at creation
};

struct KickParams : SmoothedParameters<KickParam, 19> {
    // Each parameter settled at its configuration value (clamped to 0…1); tuning at 0.5.
    static KickParams from_config(const KickConfig& config, float sample_rate);
};

class KickDrum final : public dsp::Instrument, public TableParameters<KickDrum> {
public:
    // The C interface's parameter index: 0 frequency, 1 punch, 2 sub, 3 click, 4 oscillator_decay,
    // 5 pitch_envelope_amount, 6 volume, 7 tuning.
    static constexpr std::size_t kParameterCount = 8;
    static constexpr std::size_t kTuningIndex = 7;
    // The pitch parameter that a step's note drives (30…120 Hz before tuning).
    static constexpr float kLowestPitchHz = 30.0f;
    static constexpr float kHighestPitchHz = 120.0f;
    // The modulatable names in their listing order, eight of them also reached by the C interface's index;
    // the sweep depth (index 5) has an index but no name, so no LFO moves it.
    static constexpr DrumParameterTable<17> kParameterTable{{{
        {"frequency", slot(KickParam::frequency), 0},
        {"punch", slot(KickParam::punch), 1},
        {"sub", slot(KickParam::sub), 2},
        {"click", slot(KickParam::click), 3},
        {"oscillator_decay", slot(KickParam::oscillator_decay), 4},
        {"volume", slot(KickParam::volume), 6},
        {"phase_mod_amount", slot(KickParam::phase_mod_amount)},
        {"noise_amount", slot(KickParam::noise_amount)},
        {"noise_cutoff", slot(KickParam::noise_cutoff)},
        {"noise_resonance", slot(KickParam::noise_resonance)},
        {"overdrive", slot(KickParam::overdrive)},
        {"feedback", slot(KickParam::feedback)},
        {"feedback_cutoff", slot(KickParam::feedback_cutoff)},
        {"amp_decay", slot(KickParam::amp_decay)},
        {"amp_decay_curve", slot(KickParam::amp_decay_curve)},
        {"tuning", slot(KickParam::tuning), kTuningIndex},
        {"", slot(KickParam::pitch_envelope_amount), 5},
    }}};

    // Idle, with every parameter settled at the configuration. Thread: control (builds the oversampler).
    KickDrum(const KickConfig& config, float sample_rate);
    explicit KickDrum(float sample_rate) : KickDrum(KickConfig::default_config(), sample_rate) {}
    static KickDrum with_config(const KickConfig& config, float sample_rate) { return {config, sample_rate}; }

    // Every parameter glides to the configuration (tuning is kept). Thread: render, or while nothing ticks.
    void set_config(const KickConfig& config);
    // Every parameter jumps to its target. Thread: render.
    void snap_params() { snap(params_.values); }

    // One setter per parameter: clamped to 0…1, a NaN ignored. Thread: any.
    void set(KickParam parameter, float value) { set_unit_target(params_[parameter], value); }
    void set_frequency(float value) { set(KickParam::frequency, value); }
    void set_punch(float value) { set(KickParam::punch, value); }
    void set_sub(float value) { set(KickParam::sub, value); }
    void set_click(float value) { set(KickParam::click, value); }
    void set_oscillator_decay(float value) { set(KickParam::oscillator_decay, value); }
    void set_pitch_envelope_amount(float value) { set(KickParam::pitch_envelope_amount, value); }
    void set_pitch_envelope_curve(float value) { set(KickParam::pitch_envelope_curve, value); }
    void set_volume(float value) { set(KickParam::volume, value); }
    void set_pitch_start_ratio(float value) { set(KickParam::pitch_start_ratio, value); }
    void set_phase_mod_amount(float value) { set(KickParam::phase_mod_amount, value); }
    void set_noise_amount(float value) { set(KickParam::noise_amount, value); }
    void set_noise_cutoff(float value) { set(KickParam::noise_cutoff, value); }
    void set_noise_resonance(float value) { set(KickParam::noise_resonance, value); }
    void set_overdrive(float value) { set(KickParam::overdrive, value); }
    void set_feedback(float value) { set(KickParam::feedback, value); }
    void set_feedback_cutoff(float value) { set(KickParam::feedback_cutoff, value); }
    void set_amp_decay(float value) { set(KickParam::amp_decay, value); }
    void set_amp_decay_curve(float value) { set(KickParam::amp_decay_curve, value); }
    void set_tuning(float value) { set(KickParam::tuning, value); }

    // Instrument. Thread: render. Real-time safe.
    // Starts a hit: velocity clamped to 0…1 sets the loudness (√velocity) and shortens every decay by
    // (1 − 0.5 × velocity²). A hit during a hit restarts it.
    void trigger_with_velocity(double time, float velocity) override;
    // One sample; 0 while idle.
    float tick(double time) override;
    dsp::Modulatable* modulatable() override { return this; }

    const KickParams& params() const { return params_; }
    // Sounding: from a trigger until the amplitude envelope has ended.
    bool active() const { return active_; }
    // Idle with every parameter settled: a tick would return exactly 0 and change nothing, so the engine may
    // leave such a voice alone until its next trigger.
    bool resting() const { return !active_ && dsp::all_settled(params_.values); }
    float velocity() const { return velocity_; }
    float sample_rate() const { return sample_rate_; }

private:
    friend class TableParameters<KickDrum>;

    float current(KickParam parameter) const { return params_[parameter].current(); }
    float decay_velocity_factor() const { return 1.0f - kDecayVelocitySensitivity * velocity_ * velocity_; }
    float noise_layer(double time);

    // Harder hits decay faster: every decay is scaled by (1 − 0.5 × velocity²).
    static constexpr float kDecayVelocitySensitivity = 0.5f;

    dsp::Oscillator body_;
    dsp::Oscillator punch_;
    dsp::Oscillator click_;
    dsp::Envelope pitch_envelope_;
    dsp::Envelope noise_envelope_;
    dsp::Envelope amp_envelope_;
    effects::FeedbackWaveshaper drive_;
    float applied_feedback_cutoff_ = -1.0f;  // the drive's cutoff as last written, to skip its exp
    float applied_tuning_ = -1.0f;           // the tuning the multiplier below was computed for
    float tuning_multiplier_ = 1.0f;
    PitchTransient transient_;
    KickParams params_;
    float sample_rate_;
    float click_highpass_coefficient_;
    float click_lowpass_state_ = 0.0f;
    XorShift64Star noise_;
    PinkFilter pink_;
    dsp::StateVariableFilterTpt<dsp::KnobRangeClamping> noise_filter_;
    float pitch_start_multiplier_ = 1.0f;
    float velocity_ = 1.0f;
    bool active_ = false;
};

}  // namespace velmo::instruments
