/*
 * Runs a compressor sample by sample, with all four processing calls ending in process_channel.
 * That method glides the settings, follows the rectified key, turns its excess over the threshold
 * into a gain, applies it, then shapes the signal, blocks DC and mixes in the dry input. The
 * setters only write setting words shared by both sides, and a side picks them up on its next
 * finite sample. The mono calls use the left side, so they share its detector and filter memory
 * with the stereo calls.
 */
#include "effects/compressor.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/dry_wet.h"
#include "dsp/numeric.h"

namespace velmo::effects {

namespace {

// 30 ms: settings move without zipper noise on the gain computer.
constexpr float kSmoothingMs = 30.0f;
// Below this mix the wet path is inaudible, so the detector is not worth running.
constexpr float kBypassMix = 1e-4f;
using dsp::kFlushLevel;
// Keeps log10 finite for a silent detector.
constexpr float kLevelFloor = 1e-20f;
// Fixed per-sample approach of the applied gain to the computed one: about 20 samples, which removes the
// detector's step edges without adding a second audible time constant.
constexpr float kGainFollow = 0.05f;
// The tube stage shapes only while at least this much gain reduction is applied, so an idle compressor
// stays clean.
constexpr float kShapingGain = 0.99f;
// Output drive of the tube curve: slightly above unity so the knee of the arctangent is reached.
constexpr float kTubeScale = 1.1f * 2.0f / std::numbers::pi_v<float>;
// Feedback of the DC blocker. It is fixed per sample, so the corner moves with the sample rate:
// about 38 Hz at 48 kHz.
constexpr float kDcPole = 0.995f;

// At construction there is no earlier setting to keep, so a NaN becomes the low limit.
float initial(float value, float low, float high) noexcept {
    return std::isnan(value) ? low : std::fmin(std::fmax(value, low), high);
}

// After time_ms the detector has about 37% (1/e) of a step left to cover: 10 ms at 48 kHz is 480
// samples, giving exp(-1/480) ≈ 0.9979. The time must be above zero, which the minimum attack and
// release ensure.
float detector_coefficient(float time_ms, float sample_rate) noexcept {
    return std::exp(-1.0f / (time_ms * 0.001f * sample_rate));
}

// Small inputs are scaled by about 0.70, and the output stays within ±1.1 however large u gets.
float tube(float u) noexcept {
    return kTubeScale * std::atan(u);
}

}  // namespace

// The pieces meet without a step: at ratio 4 the slope is 0.75, so +3 dB gives 0.75 × 36 / 12 =
// 2.25 dB from the knee and 0.75 × 3 = 2.25 dB from the line.
float gain_reduction_db(float over_db, float ratio) noexcept {
    const float slope = 1.0f - 1.0f / ratio;
    if (over_db <= -3.0f) {
        return 0.0f;
    }
    if (over_db < 3.0f) {
        const float knee = over_db + 3.0f;
        return slope * knee * knee / 12.0f;
    }
    return slope * over_db;
}

// NaN compares unequal to everything, so the first sample that reaches the detector computes both
// coefficients.
CompressorChannel::CompressorChannel(float sample_rate, float threshold, float ratio, float attack,
                                     float release, float mix)
    : oversampler_(4),
      threshold_(threshold, kMinThresholdDb, kMaxThresholdDb, sample_rate, kSmoothingMs),
      ratio_(ratio, kMinRatio, kMaxRatio, sample_rate, kSmoothingMs),
      attack_(attack, kMinAttackMs, kMaxAttackMs, sample_rate, kSmoothingMs),
      release_(release, kMinReleaseMs, kMaxReleaseMs, sample_rate, kSmoothingMs),
      mix_(mix, 0.0f, 1.0f, sample_rate, kSmoothingMs),
      sample_rate_(sample_rate),
      attack_time_(std::numeric_limits<float>::quiet_NaN()),
      release_time_(std::numeric_limits<float>::quiet_NaN()) {}

// right_ is copied from left_, so left_ must stay declared first.
TubeCompressor::TubeCompressor(float sample_rate, float threshold, float ratio, float attack, float release,
                               float mix)
    : left_(sample_rate, initial(threshold, kMinThresholdDb, kMaxThresholdDb),
            initial(ratio, kMinRatio, kMaxRatio), initial(attack, kMinAttackMs, kMaxAttackMs),
            initial(release, kMinReleaseMs, kMaxReleaseMs), initial(mix, 0.0f, 1.0f)),
      right_(left_),
      threshold_(initial(threshold, kMinThresholdDb, kMaxThresholdDb)),
      ratio_(initial(ratio, kMinRatio, kMaxRatio)),
      attack_(initial(attack, kMinAttackMs, kMaxAttackMs)),
      release_(initial(release, kMinReleaseMs, kMaxReleaseMs)),
      mix_(initial(mix, 0.0f, 1.0f)),
      oversampling_mode_(4) {}

void TubeCompressor::set_threshold(float db) noexcept {
    store_clamped(threshold_, db, kMinThresholdDb, kMaxThresholdDb);
}

void TubeCompressor::set_ratio(float ratio) noexcept {
    store_clamped(ratio_, ratio, kMinRatio, kMaxRatio);
}

void TubeCompressor::set_attack(float ms) noexcept {
    store_clamped(attack_, ms, kMinAttackMs, kMaxAttackMs);
}

void TubeCompressor::set_release(float ms) noexcept {
    store_clamped(release_, ms, kMinReleaseMs, kMaxReleaseMs);
}

void TubeCompressor::set_mix(float mix) noexcept {
    store_clamped(mix_, mix, 0.0f, 1.0f);
}

std::uint8_t TubeCompressor::oversampling_mode() const noexcept {
    const std::uint8_t mode = oversampling_mode_.load();
    return (mode == 0 || mode == 2) ? mode : static_cast<std::uint8_t>(4);
}

// The cached coefficients may stay, since they depend only on the times and the sample rate.
void TubeCompressor::reset() noexcept {
    for (CompressorChannel* channel : {&left_, &right_}) {
        channel->envelope_ = 0.0f;
        channel->gain_ = 1.0f;
        channel->dc_input_ = 0.0f;
        channel->dc_output_ = 0.0f;
        channel->oversampler_.clear();
    }
}

float TubeCompressor::process(float input) noexcept {
    return process_channel(left_, input, input);
}

// The sides load the settings separately, so a change arriving between the two calls reaches the
// right side one sample earlier.
dsp::StereoFrame TubeCompressor::process_stereo(float left, float right) noexcept {
    const float out_left = process_channel(left_, left, left);
    const float out_right = process_channel(right_, right, right);
    return {out_left, out_right};
}

float TubeCompressor::process_with_sidechain(float x, float key) noexcept {
    return process_channel(left_, x, key);
}

dsp::StereoFrame TubeCompressor::process_stereo_with_sidechain(float left, float right, float left_key,
                                                               float right_key) noexcept {
    const float out_left = process_channel(left_, left, left_key);
    const float out_right = process_channel(right_, right, right_key);
    return {out_left, out_right};
}

float TubeCompressor::process_channel(CompressorChannel& c, float x, float key) noexcept {
    // Leaves before any state changes, so a bad sample in either the signal or the key cannot
    // enter the detector or the filters.
    if (!std::isfinite(x) || !std::isfinite(key)) {
        return 0.0f;
    }
    // The smoothers advance before the bypass test; otherwise a mix resting at 0 could never glide
    // up again.
    c.threshold_.set_target(threshold_.load());
    c.ratio_.set_target(ratio_.load());
    c.attack_.set_target(attack_.load());
    c.release_.set_target(release_.load());
    c.mix_.set_target(mix_.load());
    const float threshold = c.threshold_.tick();
    const float ratio = c.ratio_.tick();
    const float attack = c.attack_.tick();
    const float release = c.release_.tick();
    const float mix = c.mix_.tick();
    if (mix < kBypassMix) {
        return x;
    }

    const float level = std::fabs(key);
    // The detector coefficients only change with their times, so settled times cost no exponential.
    if (attack != c.attack_time_) {
        c.attack_time_ = attack;
        c.attack_coefficient_ = detector_coefficient(attack, c.sample_rate_);
    }
    if (release != c.release_time_) {
        c.release_time_ = release;
        c.release_coefficient_ = detector_coefficient(release, c.sample_rate_);
    }
    const float a = c.envelope_ < level ? c.attack_coefficient_ : c.release_coefficient_;
    // Blending with weights that sum to 1 keeps the envelope between its old value and the new
    // level.
    c.envelope_ = a * c.envelope_ + (1.0f - a) * level;
    if (c.envelope_ < kFlushLevel) {
        c.envelope_ = 0.0f;
    }
    // An envelope of 0.5 is about -6 dB; with a -20 dB threshold that is 14 dB over, and ratio 4
    // asks for about 10.5 dB of reduction, a gain near 0.30.
    const float over = 20.0f * std::log10(c.envelope_ + kLevelFloor) - threshold;
    const float reduction = gain_reduction_db(over, ratio);
    c.gain_ += (std::pow(10.0f, -reduction / 20.0f) - c.gain_) * kGainFollow;

    const std::uint8_t mode = oversampling_mode();
    // The switch happens here, between samples, and clears the memory so that samples filtered in
    // the old mode do not carry into the new one.
    if (c.oversampler_.effective_mode() != mode) {
        c.oversampler_.mode = mode;
        c.oversampler_.clear();
    }
    const float v = x * c.gain_;
    // Runs even when its result is not used, so the oversampler's memory already holds the recent
    // signal when shaping begins.
    const float shaped = c.oversampler_.process(v, tube);
    const float p = c.gain_ < kShapingGain ? shaped : v;

    // A constant p cancels against the previous one, leaving an output that shrinks by 0.5% per
    // sample.
    const float o = kDcPole * c.dc_output_ + p - c.dc_input_;
    c.dc_input_ = p;
    c.dc_output_ = dsp::flush_dust(o);

    // Finite but huge samples can still overflow the subtraction, and the feedback would then
    // carry the bad value into every later output.
    if (!std::isfinite(o)) {
        c.envelope_ = 0.0f;
        c.gain_ = 1.0f;
        c.dc_input_ = 0.0f;
        c.dc_output_ = 0.0f;
        return 0.0f;
    }
    return dsp::dry_wet_mix(x, o, mix);
}

}  // namespace velmo::effects
