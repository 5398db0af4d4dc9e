#include "effects/tilt.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "dsp/numeric.h"

namespace velmo::effects {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// 30 ms: a sweep of the knob glides instead of stepping the coefficients.
constexpr float kSmoothingMs = 30.0f;
constexpr float kMinFrequency = 20.0f;
// Keeps tan(π f / sr) well away from its pole at Nyquist.
constexpr float kMaxFrequencyRatio = 0.45f;
// Within ±0.0005 of the centre the filter is bypassed, so "neutral" is exactly transparent.
constexpr float kDeadBand = 0.001f;
// Coefficient recomputation is skipped for changes this small; a tan per sample only while gliding.
constexpr float kRecomputeThreshold = 0.001f;
constexpr float kInitialCutoff = 1000.0f;
constexpr float kInitialQ = 0.5f;

}  // namespace

Sweep sweep_for(float setting) noexcept {
    if (setting < 0.5f) {
        // 80 × 250^(2l): 80 Hz at 0, 20 kHz at the centre.
        return {true, 1.0f - 2.0f * setting, 80.0f * std::pow(250.0f, 2.0f * setting)};
    }
    // 20 × 400^amount: 20 Hz at the centre, 8 kHz at 1.
    const float amount = 2.0f * (setting - 0.5f);
    return {false, amount, 20.0f * std::pow(400.0f, amount)};
}

float q_for(float resonance) noexcept {
    return std::fmax(8.0f * resonance + 0.5f, 0.5f);
}

TiltChannel::TiltChannel(float sample_rate)
    : sample_rate_(sample_rate),
      cached_cutoff_(kInitialCutoff),
      cached_q_(kInitialQ),
      g_(std::tan(kPi * std::fmin(kInitialCutoff, kMaxFrequencyRatio * sample_rate) / sample_rate)),
      k_(1.0f / kInitialQ),
      a1_(1.0f / (g_ * g_ + k_ * g_ + 1.0f)),
      cutoff_smoothed_(0.5f, 0.0f, 1.0f, sample_rate, kSmoothingMs),
      resonance_smoothed_(0.0f, 0.0f, 1.0f, sample_rate, kSmoothingMs) {
    if (!(kMaxFrequencyRatio * sample_rate >= kMinFrequency)) {
        throw std::invalid_argument("tilt filter needs a sample rate of at least 20 / 0.45 Hz");
    }
}

TiltFilterEffect::TiltFilterEffect(float sample_rate)
    : left_(sample_rate), right_(sample_rate), cutoff_(0.5f), resonance_(0.0f) {}

void TiltFilterEffect::set_cutoff(float cutoff) noexcept {
    store_clamped(cutoff_, cutoff, 0.0f, 1.0f);
}

void TiltFilterEffect::set_resonance(float resonance) noexcept {
    store_clamped(resonance_, resonance, 0.0f, 1.0f);
}

void TiltFilterEffect::reset() noexcept {
    left_.s1_ = left_.s2_ = 0.0f;
    right_.s1_ = right_.s2_ = 0.0f;
}

float TiltFilterEffect::process(float input) noexcept {
    return process_channel(left_, input);
}

dsp::StereoFrame TiltFilterEffect::process_stereo(float left, float right) noexcept {
    const float out_left = process_channel(left_, left);
    const float out_right = process_channel(right_, right);
    return {out_left, out_right};
}

float TiltFilterEffect::process_channel(TiltChannel& c, float x) noexcept {
    c.cutoff_smoothed_.set_target(cutoff_.load());
    c.resonance_smoothed_.set_target(resonance_.load());
    const float l = c.cutoff_smoothed_.tick();
    const float r = c.resonance_smoothed_.tick();

    const Sweep sweep = sweep_for(l);
    if (sweep.amount < kDeadBand) {
        // Transparent, but a non-finite sample still counts as silence rather than passing down the chain.
        return std::isfinite(x) ? x : 0.0f;
    }
    const float f = std::fmin(std::fmax(sweep.frequency, kMinFrequency), kMaxFrequencyRatio * c.sample_rate_);
    const float q = q_for(r);
    if (std::fabs(f - c.cached_cutoff_) > kRecomputeThreshold ||
        std::fabs(q - c.cached_q_) > kRecomputeThreshold) {
        c.cached_cutoff_ = f;
        c.cached_q_ = q;
        c.g_ = std::tan(kPi * f / c.sample_rate_);
        c.k_ = 1.0f / q;
        c.a1_ = 1.0f / (c.g_ * c.g_ + c.k_ * c.g_ + 1.0f);
    }

    const float band = c.a1_ * (c.s1_ + c.g_ * (x - c.s2_));
    const float low = c.s2_ + c.g_ * band;
    c.s1_ = dsp::flush_dust(2.0f * band - c.s1_);
    c.s2_ = dsp::flush_dust(2.0f * low - c.s2_);
    const float filtered = sweep.lowpass ? low : x - (c.k_ * band + low);

    const float y = filtered * sweep.amount + (1.0f - sweep.amount) * x;
    if (!std::isfinite(y)) {
        c.s1_ = 0.0f;
        c.s2_ = 0.0f;
        return 0.0f;
    }
    return dsp::flush_dust(y);
}

}  // namespace velmo::effects
