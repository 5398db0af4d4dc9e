#pragma once

// The synthesized snare: a pitched triangle body with a short downward pitch drop, a noise layer through a
// switchable state-variable filter with a long and a short decay, and a bright noise crack, cross-faded
// between body and noise, driven through a waveshaper and shaped by an amplitude envelope. Harder hits are
// shorter: the decays shrink with the square of the velocity.
//
// Threads: the render thread triggers, ticks, applies configurations and snaps; the parameter setters and
// the filter type may be written from a control thread at the same time. tick and the triggers are real-time
// safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dsp/envelope.h"
#include "dsp/interfaces.h"
#include "dsp/oscillator.h"
#include "dsp/relaxed_value.h"
#include "dsp/smoother.h"
#include "dsp/smoother_bulk.h"
#include "dsp/state_variable.h"
#include "effects/waveshaper.h"
#include "instruments/drum_parameter_table.h"
#include "instruments/drum_params.h"

namespace velmo::instruments {

// Which response of the noise filter the snare hears.
enum class SnareFilterType : std::uint8_t { lowpass = 0, bandpass = 1, highpass = 2, notch = 3 };

// A complete snare sound: 18 normalised values 0…1 and the noise filter's type. The default member values
// are the `tight` preset.
struct SnareConfig {
    static constexpr std::size_t kFieldCount = 18;

    float frequency = 0.2f;            // body pitch 100 + 500 × value Hz
    float tonal = 0.4f;                // body level
    float noise = 0.7f;                // noise level before filtering: 0.8 × value
    float crack = 0.5f;                // crack level 0.4 × value × (0.7 + 0.3 × velocity)
    float decay = 0.029f;              // master decay (0.05 + 3.45 × value) s
    float pitch_drop = 0.3f;           // the body starts 1 + 1.5 × value times higher
    float volume = 0.8f;               // output gain
    float tonal_decay = 0.0232f;       // body decay 3.5 × value s
    float tonal_decay_curve = 0.091f;  // body curve power 0.1 + 9.9 × value
    float noise_decay = 0.0174f;       // noise decay 3.5 × value s
    float noise_tail_decay = 0.029f;   // noise tail decay 3.5 × value s
    float filter_cutoff = 0.495f;      // noise filter 100 + 9,900 × value Hz
    float filter_resonance = 0.053f;   // noise filter quality 0.5 + 9.5 × value
    float xfade = 0.5f;                // body × (1 − value), noise × value
    float phase_mod_amount = 0.0f;     // depth of the 6 ms transient (off at 0.001 or less)
    float overdrive = 0.0f;            // waveshaper drive 1 + 9 × value
    float amp_decay = 0.125f;          // amplitude decay 4 × value s
    float amp_decay_curve = 0.02f;     // amplitude curve power 0.1 + 9.9 × value
    SnareFilterType filter_type = SnareFilterType::bandpass;

    // Presets in the order of the blend-pad corners: 0 tight (the default), 1 loose, 2 hiss, 3 smack.
    static SnareConfig tight() { return {}; }
    static SnareConfig loose();
    static SnareConfig hiss();
    static SnareConfig smack();
    static SnareConfig default_config() { return tight(); }
    // Preset 0–3; none for another number.
    static std::optional<SnareConfig> preset(std::uint32_t index);

    // The seven leading values (each clamped to 0…1); the decays derive from the unclamped decay d
    // (tonal 0.8 × d, noise 0.6 × d, tail d), the rest take the plain-snare values.
    static SnareConfig create(float frequency, float tonal, float noise, float crack, float decay,
                              float pitch_drop, float volume);
    // Every field, each float clamped to 0…1 and the filter type limited to 3.
    static SnareConfig new_full(const std::array<float, kFieldCount>& values, std::uint8_t filter_type);

    std::array<float, kFieldCount> values() const;
    static SnareConfig from_values(const std::array<float, kFieldCount>& values, SnareFilterType filter_type);

    // Field by field a × (1 − t) + b × t with t clamped to 0…1; the filter type from a below t = 0.5, else b.
    static SnareConfig lerp(const SnareConfig& a, const SnareConfig& b, float t);

    bool operator==(const SnareConfig&) const = default;
};

// The 19 smoothed parameters, in their record order.
enum class SnareParam : std::size_t {
    frequency,
    decay,
    crack,
    volume,
    tonal,
    noise,
    pitch_drop,
    tonal_decay,
    tonal_decay_curve,
    noise_decay,
    noise_tail_decay,
    filter_cutoff,
    filter_resonance,
    xfade,
    phase_mod_amount,
    overdrive,
    amp_decay,
    amp_decay_curve,
    tuning,  // 2^((tuning − 0.5) × 2): an octave either way; 0.5 at creation
};

struct SnareParams : SmoothedParameters<SnareParam, 19> {
    // Each parameter settled at its configuration value (clamped to 0…1); tuning at 0.5.
    static SnareParams from_config(const SnareConfig& config, float sample_rate);
};

class SnareDrum final : public dsp::Instrument, public TableParameters<SnareDrum> {
public:
    // The C interface's parameter index: 0 frequency, 1 decay, 2 crack (brightness), 3 volume, 4 tonal,
    // 5 noise, 6 pitch_drop, 7 tonal_decay, 8 noise_decay, 9 noise_tail_decay, 10 filter_cutoff,
    // 11 filter_resonance, 12 filter type, 13 xfade, 14 phase_mod_amount, 15 overdrive, 16 amp_decay,
    // 17 amp_decay_curve, 18 tonal_decay_curve, 19 tuning.
    static constexpr std::size_t kParameterCount = 20;
    static constexpr std::size_t kFilterTypeIndex = 12;
    static constexpr std::size_t kTuningIndex = 19;
    // The modulatable names in their listing order, with the C interface's index of each parameter. The crack
    // answers to two names; index 12, the filter type, is no smoothed parameter and is held beside them.
    static constexpr DrumParameterTable<20> kParameterTable{{{
        {"frequency", slot(SnareParam::frequency), 0},
        {"decay", slot(SnareParam::decay), 1},
        {"brightness", slot(SnareParam::crack)},
        {"crack", slot(SnareParam::crack), 2},
        {"volume", slot(SnareParam::volume), 3},
        {"tonal", slot(SnareParam::tonal), 4},
        {"noise", slot(SnareParam::noise), 5},
        {"pitch_drop", slot(SnareParam::pitch_drop), 6},
        {"tonal_decay", slot(SnareParam::tonal_decay), 7},
        {"tonal_decay_curve", slot(SnareParam::tonal_decay_curve), 18},
        {"noise_decay", slot(SnareParam::noise_decay), 8},
        {"noise_tail_decay", slot(SnareParam::noise_tail_decay), 9},
        {"filter_cutoff", slot(SnareParam::filter_cutoff), 10},
        {"filter_resonance", slot(SnareParam::filter_resonance), 11},
        {"xfade", slot(SnareParam::xfade), 13},
        {"phase_mod_amount", slot(SnareParam::phase_mod_amount), 14},
        {"overdrive", slot(SnareParam::overdrive), 15},
        {"amp_decay", slot(SnareParam::amp_decay), 16},
        {"amp_decay_curve", slot(SnareParam::amp_decay_curve), 17},
        {"tuning", slot(SnareParam::tuning), kTuningIndex},
    }}};

    // Idle, with every parameter settled at the configuration. Thread: control (builds the oversampler).
    SnareDrum(const SnareConfig& config, float sample_rate);
    explicit SnareDrum(float sample_rate) : SnareDrum(SnareConfig::default_config(), sample_rate) {}
    static SnareDrum with_config(const SnareConfig& config, float sample_rate) {
        return {config, sample_rate};
    }

    // Every parameter glides to the configuration (tuning is kept); the filter type is copied.
    // Thread: render, or while nothing ticks.
    void set_config(const SnareConfig& config);
    // Every parameter jumps to its target. Thread: render.
    void snap_params() { snap(params_.values); }

    // One setter per parameter: clamped to 0…1, a NaN ignored. Thread: any.
    void set(SnareParam parameter, float value) { set_unit_target(params_[parameter], value); }
    void set_frequency(float value) { set(SnareParam::frequency, value); }
    void set_decay(float value) { set(SnareParam::decay, value); }
    void set_crack(float value) { set(SnareParam::crack, value); }
    void set_brightness(float value) { set(SnareParam::crack, value); }
    void set_volume(float value) { set(SnareParam::volume, value); }
    void set_tonal(float value) { set(SnareParam::tonal, value); }
    void set_noise(float value) { set(SnareParam::noise, value); }
    void set_pitch_drop(float value) { set(SnareParam::pitch_drop, value); }
    void set_tonal_decay(float value) { set(SnareParam::tonal_decay, value); }
    void set_tonal_decay_curve(float value) { set(SnareParam::tonal_decay_curve, value); }
    void set_noise_decay(float value) { set(SnareParam::noise_decay, value); }
    void set_noise_tail_decay(float value) { set(SnareParam::noise_tail_decay, value); }
    void set_filter_cutoff(float value) { set(SnareParam::filter_cutoff, value); }
    void set_filter_resonance(float value) { set(SnareParam::filter_resonance, value); }
    void set_xfade(float value) { set(SnareParam::xfade, value); }
    void set_phase_mod_amount(float value) { set(SnareParam::phase_mod_amount, value); }
    void set_overdrive(float value) { set(SnareParam::overdrive, value); }
    void set_amp_decay(float value) { set(SnareParam::amp_decay, value); }
    void set_amp_decay_curve(float value) { set(SnareParam::amp_decay_curve, value); }
    void set_tuning(float value) { set(SnareParam::tuning, value); }
    // Stores min(type, 3). Thread: any.
    void set_filter_type(std::uint8_t type);
    SnareFilterType filter_type() const { return static_cast<SnareFilterType>(filter_type_.load()); }

    // The C interface's parameters by index (table above): the target (index 12: the filter type as a
    // float), none beyond the count.
    std::optional<float> parameter(std::size_t index) const;
    // Clamped to 0…1; index 12 takes the value's whole part within 0…255, limited to 3. A NaN changes
    // nothing. False, with nothing changed, for an index beyond the count. LFO routes reach every index but
    // 12 (modulate_parameter, from the table). Thread: any.
    bool set_parameter(std::size_t index, float value);

    // Instrument. Thread: render. Real-time safe.
    void trigger_with_velocity(double time, float velocity) override;
    // One sample; 0 while idle.
    float tick(double time) override;
    dsp::Modulatable* modulatable() override { return this; }

    const SnareParams& params() const { return params_; }
    // Sounding: from a trigger until the amplitude envelope has ended (its output is exactly 0 from then on).
    bool active() const { return active_; }
    // Idle with every parameter settled: a tick would return exactly 0 and change nothing, so the engine may
    // leave such a voice alone until its next trigger.
    bool resting() const { return !active_ && dsp::all_settled(params_.values); }
    float velocity() const { return velocity_; }
    float sample_rate() const { return sample_rate_; }
    // The noise filter's frequency coefficient as last applied (kept inside the filter's stable region).
    float noise_filter_coefficient() const { return noise_filter_.f_coefficient; }

private:
    friend class TableParameters<SnareDrum>;

    float current(SnareParam parameter) const { return params_[parameter].current(); }
    float unit(SnareParam parameter) const { return clamp_unit(current(parameter)); }
    void set_oscillator_volumes();
    void update_noise_filter();

    // Decays shrink by (1 − 0.45 × velocity²); the pitch drop by (1 − 0.5 × velocity²).
    static constexpr float kDecayVelocitySensitivity = 0.45f;
    static constexpr float kPitchDropVelocitySensitivity = 0.5f;

    dsp::Oscillator body_oscillator_;
    dsp::Oscillator noise_oscillator_;
    dsp::Oscillator crack_oscillator_;
    dsp::Envelope pitch_envelope_;
    dsp::Envelope noise_tail_envelope_;
    dsp::Envelope body_envelope_;
    dsp::Envelope noise_envelope_;
    dsp::Envelope amp_envelope_;
    effects::Waveshaper drive_;
    PitchTransient transient_;
    SnareParams params_;
    dsp::RelaxedValue<std::uint8_t> filter_type_;
    float sample_rate_;
    float pitch_drop_multiplier_ = 1.0f;
    float velocity_ = 0.5f;
    dsp::StateVariableFilter noise_filter_;
    float applied_filter_cutoff_ = -1.0f;  // the settings the noise filter's coefficients were made for
    float applied_filter_resonance_ = -1.0f;
    bool active_ = false;
};

}  // namespace velmo::instruments
