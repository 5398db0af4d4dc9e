/*
 * Turns normalised settings into the samples of one bass note at a time. Setters and modulation
 * write smoother targets; a trigger reads the current smoothed values, fixes the base pitch and
 * both envelopes, and restarts the oscillators. Each tick then advances the smoothers and, while a
 * note sounds, runs oscillators, drive, filter and amplitude in that order. A note or restored
 * pitch has to be set before the trigger, because the pitch is read only there. The parameter
 * order ties the name table, the config arrays and the smoothers together.
 */
#include "instruments/bass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "instruments/poly_blep.h"

namespace velmo::instruments {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The base pitch spans 30…200 Hz: the bass register from below a low B to about G3.
constexpr float kLowestFrequency = 30.0f;
constexpr float kFrequencySpan = 170.0f;
// These limits equal cutoff_of(0) and cutoff_of(1), 20 and 20 × 900; the literals there have to
// change along with them.
constexpr float kMinCutoffHz = 20.0f;
constexpr float kMaxCutoffHz = 18000.0f;
// Up to 30 cents: a slow, wide beating between main and detuned oscillator, the classic detuned-saw growl.
constexpr float kMaxDetuneCents = 30.0f;
// The drive stage only runs above this: the tanh at 4× oversampling is the voice's most expensive part.
constexpr float kOverdriveThreshold = 0.001f;
// A 2 ms linear attack keeps the start click-free without softening the pluck; the filter opens in 1 ms.
constexpr float kAmpAttackSeconds = 0.002f;
constexpr float kFilterAttackSeconds = 0.001f;
// Release is a tenth of the decay: the level is already 0 then (sustain 0), it only keeps the voice active.
constexpr float kReleaseShare = 0.1f;

// The position of a name is its BassParam index: index_of's result goes straight into params_, so
// a reordered entry would modulate another parameter.
constexpr std::array<std::string_view, kBassParameterCount> kNames = {
    "frequency",         "sub_level",        "osc_level",        "detune_level",
    "detune_amount",     "osc_shape",        "filter_cutoff",    "filter_resonance",
    "filter_env_amount", "filter_env_decay", "filter_env_curve", "amp_decay",
    "amp_decay_curve",   "overdrive",        "volume",           "tuning",
};

// 0…1; NaN counts as 0.
float clamp01(float value) {
    // std::fmax returns its other operand for a NaN, so the lower bound has to come first; with
    // fmin inside, a NaN would become 1.
    return std::fmin(std::fmax(value, 0.0f), 1.0f);
}

// Clamp by ordered comparisons: two compare-and-selects, where std::fmin/fmax become library calls on the
// baseline x86-64 target. Only for values that cannot be NaN (a NaN would pass through unchanged).
float clamp_finite(float value, float low, float high) {
    return value < low ? low : (value > high ? high : value);
}

float base_frequency_of(float frequency) {
    // The default 0.24 gives 30 + 170 × 0.24 = 70.8 Hz.
    return kLowestFrequency + kFrequencySpan * clamp01(frequency);
}
// 20 × 900^v: 20 Hz … 18 kHz on an exponential scale.
float cutoff_of(float value) {
    // Equal steps of the value are equal musical intervals: 0.5 gives 20 × 30 = 600 Hz, the
    // geometric middle.
    return 20.0f * std::pow(900.0f, clamp01(value));
}
float q_of(float resonance) {
    // Q runs from 0.5 to 15; a resonance of 0.7 gives 10.65.
    return 0.5f + 14.5f * clamp01(resonance);
}
float detune_ratio_of(float amount) {
    // 1200 cents make an octave, so an amount of 0.5 is 15 cents, a ratio of about 1.0087.
    return std::pow(2.0f, kMaxDetuneCents * clamp01(amount) / 1200.0f);
}
float drive_of(float overdrive) {
    // A gain of 1 to 10: 0.3 gives 3.7. A NaN falls back to 1 through fmax.
    return std::fmin(std::fmax(1.0f + 9.0f * overdrive, 1.0f), 10.0f);
}

std::optional<std::size_t> index_of(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) {
            return i;
        }
    }
    return std::nullopt;
}

// Both of a note's envelopes: a plain attack, a curved decay to silence and a release of a share of the
// decay, struck at the note's time.
void strike_one_shot(dsp::Envelope& envelope, float attack, float decay, float decay_curve, double time) {
    envelope.attack = attack;
    envelope.attack_curve.reset();
    envelope.decay = decay;
    envelope.decay_curve = decay_curve;
    envelope.sustain = 0.0f;
    envelope.release = kReleaseShare * decay;
    envelope.strike(time);
}

}  // namespace

BassConfig BassConfig::make(float frequency, float sub_level, float osc_level, float detune_level,
                            float detune_amount, float osc_shape, float filter_cutoff, float filter_resonance,
                            float filter_env_amount, float filter_env_decay, float filter_env_curve,
                            float amp_decay, float amp_decay_curve, float overdrive, float volume) {
    // The list is positional and all floats, so two swapped arguments would still compile.
    return from_values({frequency, sub_level, osc_level, detune_level, detune_amount, osc_shape,
                        filter_cutoff, filter_resonance, filter_env_amount, filter_env_decay,
                        filter_env_curve, amp_decay, amp_decay_curve, overdrive, volume});
}

BassConfig BassConfig::from_values(const std::array<float, kConfigFieldCount>& v) {
    // Aggregate initialisation follows the declaration order of the fields, which therefore has to
    // match the array order.
    return {clamp01(v[0]),  clamp01(v[1]),  clamp01(v[2]),  clamp01(v[3]),  clamp01(v[4]),
            clamp01(v[5]),  clamp01(v[6]),  clamp01(v[7]),  clamp01(v[8]),  clamp01(v[9]),
            clamp01(v[10]), clamp01(v[11]), clamp01(v[12]), clamp01(v[13]), clamp01(v[14])};
}

std::array<float, kConfigFieldCount> BassConfig::values() const {
    // set_config and BassParams::from_config use these positions as parameter indices 0 to 14.
    return {frequency,        sub_level,     osc_level,        detune_level,      detune_amount,
            osc_shape,        filter_cutoff, filter_resonance, filter_env_amount, filter_env_decay,
            filter_env_curve, amp_decay,     amp_decay_curve,  overdrive,         volume};
}

BassConfig BassConfig::sub() {
    return {0.18f, 1.0f, 0.15f, 0.0f, 0.0f, 0.0f, 0.7f, 0.05f, 0.1f, 0.3f, 0.2f, 0.6f, 0.15f, 0.0f, 0.85f};
}

BassConfig BassConfig::acid() {
    // Empty braces take the member defaults, so this sound is changed in the struct itself.
    return {};
}

BassConfig BassConfig::stab() {
    // The filter decays in about 0.17 s and the amplitude in 0.84 s, so the brightness is gone
    // long before the note.
    return {0.30f, 0.2f, 0.9f, 0.0f, 0.0f, 0.9f, 0.2f, 0.4f, 0.9f, 0.08f, 0.05f, 0.2f, 0.08f, 0.2f, 0.8f};
}

BassConfig BassConfig::reese() {
    // At 60.6 Hz, 15 cents of detune put the second oscillator about 0.53 Hz higher, roughly one
    // beat every two seconds.
    return {0.18f, 0.3f, 0.8f, 0.8f, 0.5f, 0.05f, 0.35f, 0.3f, 0.5f, 0.4f, 0.15f, 0.55f, 0.12f, 0.6f, 0.8f};
}

std::optional<BassConfig> BassConfig::preset(std::uint32_t number) {
    switch (number) {
        case 0:
            return acid();
        case 1:
            return sub();
        case 2:
            return reese();
        case 3:
            return stab();
        default:
            return std::nullopt;
    }
}

BassConfig BassConfig::lerp(const BassConfig& a, const BassConfig& b, float t) {
    const float position = dsp::clamp_position(t);
    const auto from = a.values();
    const auto to = b.values();
    std::array<float, kConfigFieldCount> mixed{};
    for (std::size_t i = 0; i < kConfigFieldCount; ++i) {
        // At position 1 this is to × 1 + from × 0, exactly the end value; from + (to − from) ×
        // position could miss it by rounding.
        mixed[i] = to[i] * position + from[i] * (1.0f - position);
    }
    BassConfig result;
    result.frequency = mixed[0];
    result.sub_level = mixed[1];
    result.osc_level = mixed[2];
    result.detune_level = mixed[3];
    result.detune_amount = mixed[4];
    result.osc_shape = mixed[5];
    result.filter_cutoff = mixed[6];
    result.filter_resonance = mixed[7];
    result.filter_env_amount = mixed[8];
    result.filter_env_decay = mixed[9];
    result.filter_env_curve = mixed[10];
    result.amp_decay = mixed[11];
    result.amp_decay_curve = mixed[12];
    result.overdrive = mixed[13];
    result.volume = mixed[14];
    return result;
}

BassParams BassParams::from_config(const BassConfig& config, float sample_rate) {
    BassParams params;
    const auto values = config.values();
    for (std::size_t i = 0; i < kConfigFieldCount; ++i) {
        params.values[i] = SmoothedParam::new_normalized(values[i], sample_rate);
    }
    // The loop stops at index 14 because tuning has no config field, so it is settled separately.
    params.values[kBassTuning] = SmoothedParam::new_normalized(0.5f, sample_rate);
    return params;
}

// The pitch, cutoff and drive given here are only starting values: a trigger sets pitch and drive
// from the smoothers, and the first sounding tick sets the cutoff.
BassSynth::BassSynth(const BassConfig& config, float sample_rate)
    : drive_stage_(config.overdrive, 1.0f),
      params_(BassParams::from_config(config, sample_rate)),
      filter_(sample_rate, cutoff_of(config.filter_cutoff), q_of(config.filter_resonance)),
      sample_rate_(sample_rate),
      base_frequency_(base_frequency_of(config.frequency)),
      tuning_multiplier_(dsp::tuning_to_multiplier),
      detune_ratio_(detune_ratio_of),
      base_cutoff_(cutoff_of) {}

void BassSynth::set_config(const BassConfig& config) {
    const auto values = config.values();
    for (std::size_t i = 0; i < kConfigFieldCount; ++i) {
        set_parameter(i, values[i]);
    }
}

void BassSynth::set_parameter(std::size_t index, float value) {
    if (index < kBassParameterCount) {
        // The range is 0…1, so the smoother's clamp is the 0…1 clamp; it ignores NaN.
        params_[index].set_target(value);
    }
}

// Useful before a trigger, which reads current values: a pitch still gliding towards its target
// would otherwise be caught halfway and kept for the whole note.
void BassSynth::snap_params() {
    for (auto& param : params_.values) {
        param.set_immediate(param.target());
    }
}

float BassSynth::frequency_value_for_note(std::uint8_t note) {
    // The inverse of base_frequency_of, with note 69 at 440 Hz. Note 33 is 55 Hz and gives 25 /
    // 170 ≈ 0.147; note 21 is 27.5 Hz, which comes out negative and is clamped to 0, so it plays
    // at 30 Hz.
    const double hz = 440.0 * std::pow(2.0, (static_cast<double>(note) - 69.0) / 12.0);
    return clamp01(static_cast<float>((hz - kLowestFrequency) / kFrequencySpan));
}

void BassSynth::trigger_with_velocity(double time, float velocity) {
    velocity_ = clamp01(velocity);
    active_ = true;
    // Starting all three phases at zero gives every note the same onset, whatever the previous one
    // left behind.
    sub_phase_ = osc_phase_ = detune_phase_ = 0.0;
    // Held for the whole note: a later frequency change is not heard until the next trigger, while
    // tuning still bends the sounding note.
    base_frequency_ = base_frequency_of(value(kBassFrequency));

    // The note's shape is fixed here; later changes wait for the next trigger.
    const float decay = 0.05f + 3.95f * clamp01(value(kBassAmpDecay));
    strike_one_shot(amp_envelope_, kAmpAttackSeconds, decay, 0.1f + 9.9f * clamp01(value(kBassAmpDecayCurve)),
                    time);

    // 0.01 to 2 s; the default 0.15 gives about 0.31 s.
    const float filter_decay = 0.01f + 1.99f * clamp01(value(kBassFilterEnvDecay));
    strike_one_shot(filter_envelope_, kFilterAttackSeconds, filter_decay,
                    0.1f + 7.9f * clamp01(value(kBassFilterEnvCurve)), time);

    filter_.reset();
    drive_stage_.set_drive(drive_of(value(kBassOverdrive)));
}

float BassSynth::tick(double time) {
    // The smoothers run even when no note sounds; otherwise changes made in silence would never
    // settle and resting() would stay false.
    for (auto& param : params_.values) {
        param.tick();
    }
    if (!active_) {
        return 0.0f;
    }

    const float main_hz = base_frequency_ * tuning_multiplier_(value(kBassTuning));
    const float detune_hz = main_hz * detune_ratio_(value(kBassDetuneAmount));
    // Phase steps are in cycles per sample: 70.8 Hz at 48 kHz is 0.001475. The sub shares the main
    // step, so it sounds at the same pitch, not an octave lower.
    const double dt_main = static_cast<double>(main_hz) / sample_rate_;
    const double dt_detune = static_cast<double>(detune_hz) / sample_rate_;

    // The phases advance before they are read, so the first sample is one increment into the waveforms.
    sub_phase_ += dt_main;
    // Subtracting the floor keeps the fraction past the wrap, 1.0004 becoming 0.0004; resetting to
    // 0 would shift the pitch.
    sub_phase_ -= std::floor(sub_phase_);
    osc_phase_ += dt_main;
    osc_phase_ -= std::floor(osc_phase_);
    detune_phase_ += dt_detune;
    detune_phase_ -= std::floor(detune_phase_);

    const double shape = value(kBassOscShape);
    const auto sub = static_cast<float>(std::sin(kTwoPi * sub_phase_));
    // Each oscillator passes its own step, since a PolyBLEP correction is as wide as the phase
    // step around a jump.
    const auto main = static_cast<float>(saw_square(osc_phase_, dt_main, shape));
    const auto detuned = static_cast<float>(saw_square(detune_phase_, dt_detune, shape));
    float mix = value(kBassSubLevel) * sub + value(kBassOscLevel) * main + value(kBassDetuneLevel) * detuned;

    const float overdrive = value(kBassOverdrive);
    drive_stage_.set_drive(drive_of(overdrive));
    if (overdrive > kOverdriveThreshold) {
        mix = drive_stage_.process_sample(mix);
    }

    const float opening = filter_envelope_.get_amplitude(time);
    const float base_cutoff = base_cutoff_(value(kBassFilterCutoff));
    // The envelope covers a share of the distance up to 18 kHz, so any base cutoff stays within
    // range. With the defaults, a base of about 55 Hz and an amount of 0.85 reach about 15.3 kHz
    // when fully open.
    float cutoff = base_cutoff + opening * value(kBassFilterEnvAmount) * (kMaxCutoffHz - base_cutoff);
    cutoff = clamp_finite(cutoff, kMinCutoffHz, kMaxCutoffHz);
    // This second limit matters below 40 kHz sample rates: at 32 kHz it holds the cutoff to 14.4
    // kHz.
    cutoff = clamp_finite(cutoff, kMinCutoffHz, 0.45f * sample_rate_);
    filter_.set_params(cutoff, q_of(value(kBassFilterResonance)));
    const float low = filter_.process(mix);

    const float amplitude = amp_envelope_.get_amplitude(time);
    // Velocity affects only the level, through a square root: 0.25 still plays at half amplitude.
    const float out = amplitude * low * std::sqrt(velocity_) * value(kBassVolume);
    // Checked after get_amplitude has been called for this time, so the last sample is still
    // returned and the following ticks give 0.
    if (!amp_envelope_.active) {
        active_ = false;
    }
    return out;
}

void BassSynth::set_note(std::uint8_t note) {
    params_[kBassFrequency].set_immediate(frequency_value_for_note(note));
}

void BassSynth::restore_tuning(float value) {
    // clamp01 would turn a NaN into 0 and drop the pitch to 30 Hz, so it is rejected first.
    if (!std::isnan(value)) {
        params_[kBassFrequency].set_immediate(clamp01(value));
    }
}

std::optional<float> BassSynth::tuning() const {
    // The target, not the current value, which may be a passing point of a glide.
    return params_[kBassFrequency].target();
}

std::optional<dsp::ParameterRange> BassSynth::parameter_range(std::string_view name) const {
    if (!index_of(name)) {
        return std::nullopt;
    }
    return dsp::ParameterRange{0.0f, 1.0f};
}

dsp::ModulationResult BassSynth::apply_modulation(std::string_view name, float value) {
    const auto index = index_of(name);
    if (!index) {
        return dsp::ModulationResult::unknown_parameter(name);
    }
    // −1…1 (clamped) onto min…max of the parameter's 0…1 range; NaN changes nothing.
    params_[*index].set_bipolar(value);
    return dsp::ModulationResult::success();
}

std::span<const std::string_view> BassSynth::modulatable_parameters() const {
    // The table has static storage, so the span stays valid after the voice is gone.
    return kNames;
}

}  // namespace velmo::instruments
