#pragma once

// Monophonic one-shot bass voice: a sine sub oscillator, a main oscillator and a detuned copy of it (both
// crossfading from sawtooth to square), summed, optionally overdriven, passed through a resonant low-pass
// with an envelope of its own and shaped by a decaying amplitude envelope. A note has no note-off: it sounds
// through its attack, decay and release and then the voice goes quiet by itself. Every sound parameter is a
// normalised value 0…1 mapped onto its physical range inside the voice.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dsp/blendable.h"
#include "dsp/envelope.h"
#include "dsp/interfaces.h"
#include "dsp/smoother.h"
#include "dsp/smoother_bulk.h"
#include "dsp/state_variable_tpt.h"
#include "effects/waveshaper.h"
#include "instruments/cached_mapping.h"

namespace velmo::instruments {

using dsp::SmoothedParam;

inline constexpr std::size_t kConfigFieldCount = 15;
inline constexpr std::size_t kBassParameterCount = 16;
inline constexpr std::size_t kPresetCount = 4;

// Parameter indices: the engine's index-based setter and the order of modulatable_parameters.
enum BassParam : std::size_t {
    kBassFrequency,
    kBassSubLevel,
    kBassOscLevel,
    kBassDetuneLevel,
    kBassDetuneAmount,
    kBassOscShape,
    kBassFilterCutoff,
    kBassFilterResonance,
    kBassFilterEnvAmount,
    kBassFilterEnvDecay,
    kBassFilterEnvCurve,
    kBassAmpDecay,
    kBassAmpDecayCurve,
    kBassOverdrive,
    kBassVolume,
    kBassTuning,  // not part of BassConfig: presets and blends never transpose
};

// Fifteen values 0…1 in parameter order 0…14. A plain copyable value; the member defaults are `acid`.
struct BassConfig {
    float frequency = 0.24f;
    float sub_level = 0.4f;
    float osc_level = 0.8f;
    float detune_level = 0.0f;
    float detune_amount = 0.0f;
    float osc_shape = 0.1f;
    float filter_cutoff = 0.15f;
    float filter_resonance = 0.7f;
    float filter_env_amount = 0.85f;
    float filter_env_decay = 0.15f;
    float filter_env_curve = 0.08f;
    float amp_decay = 0.35f;
    float amp_decay_curve = 0.1f;
    float overdrive = 0.3f;
    float volume = 0.8f;

    // The fifteen values in field order, each clamped to 0…1 (NaN counts as 0).
    static BassConfig make(float frequency, float sub_level, float osc_level, float detune_level,
                           float detune_amount, float osc_shape, float filter_cutoff, float filter_resonance,
                           float filter_env_amount, float filter_env_decay, float filter_env_curve,
                           float amp_decay, float amp_decay_curve, float overdrive, float volume);
    static BassConfig from_values(const std::array<float, kConfigFieldCount>& values);
    std::array<float, kConfigFieldCount> values() const;

    // The presets. A deep sine, a resonant squelch (the default), a short bright square, a detuned growl.
    static BassConfig sub();
    static BassConfig acid();
    static BassConfig stab();
    static BassConfig reese();
    static BassConfig default_config() { return acid(); }
    // By the engine's numbers: 0 acid, 1 sub, 2 reese, 3 stab; none for any other number.
    static std::optional<BassConfig> preset(std::uint32_t number);

    // Blendable: every field b × t + a × (1 − t) with t clamped to 0…1, so t ≤ 0 gives a and t ≥ 1 gives b
    // exactly.
    static BassConfig lerp(const BassConfig& a, const BassConfig& b, float t);

    friend bool operator==(const BassConfig&, const BassConfig&) = default;
};

static_assert(dsp::Blendable<BassConfig>);

// The sixteen smoothed parameters in index order, range 0…1, 15 ms smoothing.
struct BassParams {
    std::array<SmoothedParam, kBassParameterCount> values;

    // Each settled at the config's value clamped to 0…1; tuning at 0.5 (no transposition).
    static BassParams from_config(const BassConfig& config, float sample_rate);

    SmoothedParam& operator[](std::size_t index) { return values[index]; }
    const SmoothedParam& operator[](std::size_t index) const { return values[index]; }
};

class BassSynth final : public dsp::Instrument, public dsp::Modulatable {
public:
    // Throws std::invalid_argument when 0.45 × sample_rate < 20 Hz: the low-pass has no range there.
    // Thread: control (builds the drive stage's oversampler).
    BassSynth(const BassConfig& config, float sample_rate);
    explicit BassSynth(float sample_rate) : BassSynth(BassConfig::default_config(), sample_rate) {}
    static BassSynth with_config(const BassConfig& config, float sample_rate) {
        return BassSynth(config, sample_rate);
    }

    // Targets of parameters 0…14 from the config (tuning is left alone). Thread: any (targets only).
    void set_config(const BassConfig& config);
    // Index 0…15: clamped to 0…1 and set as the target (NaN ignored); other indices are ignored.
    // Thread: any (targets only).
    void set_parameter(std::size_t index, float value);
    void set_frequency(float value) { set_parameter(kBassFrequency, value); }
    void set_sub_level(float value) { set_parameter(kBassSubLevel, value); }
    void set_osc_level(float value) { set_parameter(kBassOscLevel, value); }
    void set_detune_level(float value) { set_parameter(kBassDetuneLevel, value); }
    void set_detune_amount(float value) { set_parameter(kBassDetuneAmount, value); }
    void set_osc_shape(float value) { set_parameter(kBassOscShape, value); }
    void set_filter_cutoff(float value) { set_parameter(kBassFilterCutoff, value); }
    void set_filter_resonance(float value) { set_parameter(kBassFilterResonance, value); }
    void set_filter_env_amount(float value) { set_parameter(kBassFilterEnvAmount, value); }
    void set_filter_env_decay(float value) { set_parameter(kBassFilterEnvDecay, value); }
    void set_filter_env_curve(float value) { set_parameter(kBassFilterEnvCurve, value); }
    void set_amp_decay(float value) { set_parameter(kBassAmpDecay, value); }
    void set_amp_decay_curve(float value) { set_parameter(kBassAmpDecayCurve, value); }
    void set_overdrive(float value) { set_parameter(kBassOverdrive, value); }
    void set_volume(float value) { set_parameter(kBassVolume, value); }
    void set_tuning(float value) { set_parameter(kBassTuning, value); }
    // Every parameter jumps to its target. Thread: render, or any while no tick runs.
    void snap_params();

    // The `frequency` value (0…1) whose base pitch 30 + 170 × v is the MIDI note's frequency, clamped to 0…1
    // (notes below 30 Hz or above 200 Hz land on the ends of the range).
    static float frequency_value_for_note(std::uint8_t note);

    // Instrument. Thread: render. Real-time safe.
    void trigger_with_velocity(double time, float velocity) override;
    float tick(double time) override;
    // A step's note: `frequency` jumps to the note's value, so the next trigger plays at its pitch.
    void set_note(std::uint8_t note) override;
    // Puts back a `frequency` value that tuning() reported, without a glide.
    void restore_tuning(float value) override;
    // The `frequency` target: the pitch setting a note overrides.
    std::optional<float> tuning() const override;
    dsp::Modulatable* modulatable() override { return this; }

    // Modulatable: the sixteen names in index order, each with the range 0…1.
    std::optional<dsp::ParameterRange> parameter_range(std::string_view name) const override;
    // Unknown names fail with "Unknown parameter: " and the name. Thread: render. Real-time safe.
    dsp::ModulationResult apply_modulation(std::string_view name, float value) override;
    std::span<const std::string_view> modulatable_parameters() const override;

    // State the engine and the tests read.
    const BassParams& params() const { return params_; }
    BassParams& params() { return params_; }
    bool active() const { return active_; }
    // Idle with every parameter settled: a tick would return exactly 0 and change nothing, so the engine may
    // leave such a voice alone until its next trigger.
    bool resting() const { return !active_ && dsp::all_settled(params_.values); }
    float velocity() const { return velocity_; }
    float base_frequency() const { return base_frequency_; }
    float sample_rate() const { return sample_rate_; }
    const dsp::Envelope& amp_envelope() const { return amp_envelope_; }
    const dsp::Envelope& filter_envelope() const { return filter_envelope_; }
    const dsp::StateVariableFilterTpt<dsp::NyquistClamping>& filter() const { return filter_; }
    const effects::Waveshaper& drive_stage() const { return drive_stage_; }

private:
    float value(std::size_t index) const { return params_[index].current(); }

    dsp::Envelope amp_envelope_;
    dsp::Envelope filter_envelope_;
    effects::Waveshaper drive_stage_;
    BassParams params_;
    double sub_phase_ = 0.0;
    double osc_phase_ = 0.0;
    double detune_phase_ = 0.0;
    dsp::StateVariableFilterTpt<dsp::NyquistClamping> filter_;
    float sample_rate_;
    float velocity_ = 1.0f;
    float base_frequency_;
    bool active_ = false;
    // Per-sample mappings of resting parameters, recomputed only when their value moves.
    CachedMapping tuning_multiplier_;
    CachedMapping detune_ratio_;
    CachedMapping base_cutoff_;
};

}  // namespace velmo::instruments
