/*
 * Renders a hi-hat voice one sample at a time and builds the settings that drive it. A
 * configuration holds numbers from 0 to 1; the parameters smooth them, and small mapping functions
 * turn them into Hz and milliseconds at the point of use. A trigger clears the phases, filters and
 * follower and strikes the envelope. After that, tick feeds noise into the modulator's phase, the
 * modulator into the carrier's phase, and the carrier through the high-pass stages, the level and
 * the tone filter. Without a sounding hit tick returns silence, and it ends a hit itself once the
 * tail has died away.
 */
#include "instruments/hihat.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/blendable.h"
#include "dsp/numeric.h"

namespace velmo::instruments {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kStageQ = 1.0f;
constexpr float kToneResonance = 0.5f;
constexpr float kSecondStageGain = 0.8f;
constexpr float kOutputGain = 0.35f;
constexpr float kSilentFollower = 1e-4f;
constexpr float kAttackCurve = -0.3f;
constexpr float kDecayCurve = -0.8f;

// Both checks stop the build if the enum, the table and the counts drift apart, because outside
// callers address parameters by these indices.
static_assert(HiHat::kParameterTable.index_count() == HiHat::kParameterCount);
static_assert(HiHat::kTuningIndex == slot(HiHatParam::tuning));

// Squaring gives finer control over the lower tones: 0.41 maps to about 4,593 Hz and 0.76 to about
// 7,254 Hz. The min caps the result at 10,000 Hz.
float tone_frequency(float pitch) {
    return 3500.0f + 6500.0f * std::min(1.0f, pitch * pitch);
}

// The 0.5 ms floor keeps the rise from having zero length when attack is 0.
float attack_milliseconds(float attack) {
    return 0.5f + 199.5f * clamp_unit(attack);
}

float decay_milliseconds(float decay) {
    return 0.5f + 3999.5f * clamp_unit(decay);
}

float tone_cutoff(float tone) {
    return 500.0f + 9500.0f * clamp_unit(tone);
}

// The fractional part, keeping the sign of its argument (phases only grow, so it stays in 0…1).
float fraction(float phase) {
    return std::fmod(phase, 1.0f);
}

std::vector<dsp::MaxCurvePoint> two_point_storage() {
    // Room for the two breakpoints every trigger installs, allocated here so triggers never allocate.
    return {{1.0f, 0.0f, kAttackCurve}, {0.0f, 0.0f, kDecayCurve}};
}

}  // namespace

HiHatConfig HiHatConfig::loose() {
    // The values follow the member order of HiHatConfig, so reordering its floats would silently
    // change this sound. It differs from the default in decay alone: 0.3 gives a fall of about
    // 1,200 ms, where 0.05 gives about 200 ms.
    return {0.76f, 0.3f, 0.0f, 1.0f, 1.0f, false, true};
}

HiHatConfig HiHatConfig::dark() {
    return {0.41f, 0.05f, 0.0f, 0.15f, 1.0f, false, true};
}

HiHatConfig HiHatConfig::soft() {
    return {0.41f, 0.05f, 0.15f, 0.6f, 1.0f, false, true};
}

std::optional<HiHatConfig> HiHatConfig::preset(std::uint32_t index) {
    switch (index) {
        case 0:
            return short_preset();
        case 1:
            return loose();
        case 2:
            return dark();
        case 3:
            return soft();
        default:
            return std::nullopt;
    }
}

HiHatConfig HiHatConfig::create(float pitch, float decay, float attack, float tone, bool pink_noise,
                                bool second_stage) {
    return {clamp_unit(pitch), clamp_unit(decay), clamp_unit(attack), clamp_unit(tone), 1.0f,
            pink_noise,        second_stage};
}

HiHatConfig HiHatConfig::lerp(const HiHatConfig& a, const HiHatConfig& b, float t) {
    using dsp::lerp_value;
    using dsp::pick_nearer;
    return {lerp_value(a.pitch, b.pitch, t),
            lerp_value(a.decay, b.decay, t),
            lerp_value(a.attack, b.attack, t),
            lerp_value(a.tone, b.tone, t),
            lerp_value(a.volume, b.volume, t),
            pick_nearer(a.pink_noise, b.pink_noise, t),
            pick_nearer(a.second_stage, b.second_stage, t)};
}

HiHatParams HiHatParams::from_config(const HiHatConfig& config, float sample_rate) {
    HiHatParams params;
    const auto n = [sample_rate](float value) { return normalized(value, sample_rate); };
    params[HiHatParam::pitch] = n(config.pitch);
    params[HiHatParam::decay] = n(config.decay);
    params[HiHatParam::attack] = n(config.attack);
    params[HiHatParam::tone] = n(config.tone);
    params[HiHatParam::volume] = n(config.volume);
    // The configuration has no tuning field, so tuning starts at its middle here and set_config
    // leaves it alone.
    params[HiHatParam::tuning] = n(0.5f);
    return params;
}

// stage_frequency_ copies a value out of first_stage_, so it must stay declared after that filter
// in the class. The two tone frequencies are seeded from the pitch so that their accessors have a
// value before the first tick.
HiHat::HiHat(const HiHatConfig& config, float sample_rate)
    : envelope_(two_point_storage()),
      params_(HiHatParams::from_config(config, sample_rate)),
      first_stage_(sample_rate),
      second_stage_filter_(sample_rate),
      stage_frequency_(first_stage_.frequency),
      tone_filter_(sample_rate, std::clamp(tone_cutoff(config.tone), 20.0f, 20000.0f), kToneResonance),
      // At 44,100 Hz these are Kellet's filter as published: the powers 1 − pole² of its three bands.
      pink_(sample_rate, {0.004694402f, 0.072631f, 0.67509997f}),
      modulator_frequency_(0.1f * tone_frequency(clamp_unit(config.pitch))),
      carrier_frequency_(tone_frequency(clamp_unit(config.pitch))),
      sample_rate_(sample_rate),
      pink_noise_(config.pink_noise),
      second_stage_(config.second_stage) {}

// Each target and flag is stored on its own, so a tick running at the same time can see part of
// the old configuration and part of the new one.
void HiHat::set_config(const HiHatConfig& config) {
    set_pitch(config.pitch);
    set_decay(config.decay);
    set_attack(config.attack);
    set_tone(config.tone);
    set_volume(config.volume);
    pink_noise_.store(config.pink_noise);
    second_stage_.store(config.second_stage);
}

std::array<float, 2> HiHat::segment_durations() const {
    return {envelope_.points[0].duration, envelope_.points[1].duration};
}

// Uses the smoothed values as they stand at this moment, not their targets. A glide still under
// way is not lost, since tick rewrites both durations for each sample of the hit.
void HiHat::trigger_with_velocity(double time, float velocity) {
    active_ = true;
    velocity_ = clamp_unit(velocity);
    const std::array<dsp::MaxCurvePoint, 2> points = {{
        {1.0f, attack_milliseconds(unit(HiHatParam::attack)), kAttackCurve},
        {0.0f, decay_milliseconds(unit(HiHatParam::decay)), kDecayCurve},
    }};
    envelope_.replace_points(points);
    envelope_.strike(time);
    // Zeroing the follower cuts off the tail of an earlier hit at once, and zero phases with
    // cleared filters let the tones start alike each time.
    follower_ = 0.0f;
    modulator_phase_ = 0.0f;
    carrier_phase_ = 0.0f;
    tone_filter_.reset();
    first_stage_.reset();
    second_stage_filter_.reset();
    // The noise keeps running from hit to hit.
}

float HiHat::next_noise() {
    if (!pink_noise_.load()) {
        // Maps a 64-bit draw to −1…1: 0 becomes −1 and 2 to the power 63 becomes 0.
        return static_cast<float>(white_.next()) * 0x1p-64f * 2.0f - 1.0f;
    }
    return pink_.process(pink_source_.next_bipolar24());
}

float HiHat::high_pass(float tone) {
    // Coefficients are remade only when the tone has moved by at least 0.01 Hz, which spares the
    // work on a steady pitch. Both filters are updated even if the second is switched off, so it
    // can be switched on in mid-hit with the right corner.
    if (std::fabs(carrier_frequency_ - stage_frequency_) >= 0.01f ||
        std::fabs(first_stage_.q - kStageQ) >= 0.001f) {
        const float frequency = std::min(0.475f * sample_rate_, std::max(20.0f, carrier_frequency_));
        first_stage_.calculate_coefficients(frequency, kStageQ);
        second_stage_filter_.calculate_coefficients(frequency, kStageQ);
        first_stage_.frequency = second_stage_filter_.frequency = frequency;
        first_stage_.q = second_stage_filter_.q = kStageQ;
        // Remembers the unlimited tone frequency, not the limited one. At 16,000 Hz a 10,000 Hz
        // tone is held to 7,600 Hz; storing 7,600 would make the comparison fail, and the
        // coefficients be remade, on each sample.
        stage_frequency_ = carrier_frequency_;
    }
    float out = dsp::flush_dust(first_stage_.process(tone));
    if (second_stage_.load()) {
        out = dsp::flush_dust(second_stage_filter_.process(out) * kSecondStageGain);
    }
    return out;
}

float HiHat::tone_filter(float input) {
    const float cutoff = std::min(0.45f * sample_rate_, std::max(20.0f, tone_cutoff(unit(HiHatParam::tone))));
    tone_filter_.set_params(cutoff, kToneResonance);
    // The trapezoidal state-variable structure; its high-pass output is what remains of the input after the
    // band and low parts.
    const float x = dsp::finite_or_zero(input);
    auto& f = tone_filter_;
    // Both outputs must be computed from the old ic1 and ic2 before the two states are advanced
    // below. A non-finite input was replaced above because it would otherwise stay in these
    // states.
    const float band = (f.g * (x - f.ic2) + f.ic1) * f.a;
    const float low = f.ic2 + f.g * band;
    f.ic1 = 2.0f * band - f.ic1;
    f.ic2 = 2.0f * low - f.ic2;
    return x - (f.k * band + low);
}

float HiHat::tick(double time) {
    // Runs before the idle check so that parameters go on settling between hits, which resting()
    // depends on.
    smooth(params_.values);
    if (!active_) {
        return 0.0f;
    }

    // Moving attack or decay reshapes a hit that is sounding.
    envelope_.points[0].duration = std::max(0.0f, attack_milliseconds(unit(HiHatParam::attack)) / 1000.0f);
    envelope_.points[1].duration = std::max(0.0f, decay_milliseconds(unit(HiHatParam::decay)) / 1000.0f);

    const float frequency =
        tone_frequency(unit(HiHatParam::pitch)) * dsp::tuning_to_multiplier(unit(HiHatParam::tuning));
    modulator_frequency_ = std::max(0.0f, 0.1f * frequency);
    carrier_frequency_ = std::max(0.0f, frequency);

    const float noise = next_noise();
    modulator_phase_ = fraction(modulator_phase_ + modulator_frequency_ / sample_rate_);
    // Noise moves the phase by up to a quarter cycle either way without being stored in it, so the
    // jitter does not accumulate. The sum can be negative, hence floor: −0.15 wraps to 0.85.
    const float jittered = modulator_phase_ + 0.25f * noise;
    const float modulator = std::sin(kTwoPi * (jittered - std::floor(jittered)));
    carrier_phase_ = fraction(carrier_phase_ + carrier_frequency_ / sample_rate_);
    const float modulated = 0.75f * modulator + carrier_phase_;
    const float tone = std::sin(kTwoPi * (modulated - std::floor(modulated)));

    const float stage = high_pass(tone);

    const float level = envelope_.get_value(time);
    // The follower takes a rise at once but closes only about 1% of the gap per sample on a fall.
    // After a drop from 1 to 0 it needs about 921 samples to reach the silence threshold, some 21
    // ms at 44,100 Hz.
    if (level >= follower_) {
        follower_ = level;
    } else {
        follower_ += (level - follower_) * kFollowerFall;
    }

    const float out = tone_filter(stage * follower_ * velocity_ * kOutputGain) * unit(HiHatParam::volume);
    // A finished envelope alone does not end the hit, because the follower still lags behind it
    // and stopping there would cut the tail.
    const bool envelope_done = !envelope_.active && envelope_.index >= envelope_.points.size();
    if (envelope_done && follower_ < kSilentFollower) {
        active_ = false;
    }
    return out;
}

}  // namespace velmo::instruments
