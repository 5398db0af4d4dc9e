#include "effects/lowpass.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "dsp/fast_math.h"

namespace velmo::effects::lowpass_filter {

namespace {

// 30 ms: slow enough that a cutoff sweep never steps audibly, fast enough to follow a hand on a knob.
constexpr float kSmoothingMs = 30.0f;
constexpr float kTwoPi = 6.28318530717958647692f;
// Fed-back state this small is numerical dust; flushing it keeps silence from decaying into denormals.
constexpr float kFlushBelow = 1e-15f;

struct Coefficients {
    float g;  // one-pole step per stage
    float k;  // resonance strength
};

// The per-sample coefficients for a glided cutoff and resonance.
Coefficients coefficients_for(float sample_rate, float cutoff, float resonance) noexcept {
    // Above 0.4 × rate the one-pole mapping stops tracking the cutoff; the stages simply stay fully open.
    // fmin keeps fc when the cap is NaN.
    const float limited = std::fmin(cutoff, 0.4f * sample_rate);
    const float g = std::clamp(1.0f - dsp::fast_math::exp(-kTwoPi * limited / sample_rate), 0.0f, 0.9f);
    // Towards high cutoffs the same feedback would ring harshly: from 5 kHz up only 30 % of it remains.
    const float relative = std::fmin(limited / 5000.0f, 1.0f);
    const float k = 3.5f * resonance * (1.0f - 0.7f * relative * relative);
    return {g, k};
}

float flushed(float value) noexcept {
    return std::fabs(value) < kFlushBelow ? 0.0f : value;
}

}  // namespace

LowpassChannel::LowpassChannel(float sample_rate, float cutoff, float resonance)
    : cutoff_smoothed_(cutoff, kMinCutoffHz, kMaxCutoffHz, sample_rate, kSmoothingMs),
      resonance_smoothed_(resonance, 0.0f, kMaxResonance, sample_rate, kSmoothingMs) {}

namespace {

float clamp_cutoff(float cutoff) noexcept {
    return std::isnan(cutoff) ? kMaxCutoffHz : std::fmin(std::fmax(cutoff, kMinCutoffHz), kMaxCutoffHz);
}
float clamp_resonance(float resonance) noexcept {
    return std::isnan(resonance) ? 0.0f : std::fmin(std::fmax(resonance, 0.0f), kMaxResonance);
}

}  // namespace

LowpassFilterEffect::LowpassFilterEffect(float sample_rate, float cutoff, float resonance)
    : left_(sample_rate, clamp_cutoff(cutoff), clamp_resonance(resonance)),
      right_(sample_rate, clamp_cutoff(cutoff), clamp_resonance(resonance)),
      sample_rate_(sample_rate),
      cutoff_(clamp_cutoff(cutoff)),
      resonance_(clamp_resonance(resonance)) {}

void LowpassFilterEffect::set_cutoff_freq(float cutoff) noexcept {
    store_clamped(cutoff_, cutoff, kMinCutoffHz, kMaxCutoffHz);
}

void LowpassFilterEffect::set_resonance(float resonance) noexcept {
    store_clamped(resonance_, resonance, 0.0f, kMaxResonance);
}

void LowpassFilterEffect::reset() noexcept {
    for (LowpassChannel* channel : {&left_, &right_}) {
        channel->stage1_ = 0.0f;
        channel->stage2_ = 0.0f;
    }
}

float LowpassFilterEffect::process(float input) noexcept {
    return step(left_, input);
}

dsp::StereoFrame LowpassFilterEffect::process_stereo(float left, float right) noexcept {
    const float out_left = step(left_, left);
    const float out_right = step(right_, right);
    return {out_left, out_right};
}

float LowpassFilterEffect::process_channel(Channel channel, float input) noexcept {
    return step(channel == Channel::left ? left_ : right_, input);
}

float LowpassFilterEffect::step(LowpassChannel& c, float x) noexcept {
    c.cutoff_smoothed_.set_target(cutoff_.load());
    c.resonance_smoothed_.set_target(resonance_.load());
    const float fc = c.cutoff_smoothed_.tick();
    const float q = c.resonance_smoothed_.tick();
    update_coefficients(c, fc, q);
    return filter(c, x);
}

bool LowpassFilterEffect::prepare_block(LowpassChannel& c, float* samples, std::size_t frames) noexcept {
    c.cutoff_smoothed_.set_target(cutoff_.load());
    c.resonance_smoothed_.set_target(resonance_.load());
    if (!c.cutoff_smoothed_.settled() || !c.resonance_smoothed_.settled()) {
        // Gliding: the coefficients move every sample, exactly as the sample-by-sample step moves them.
        for (std::size_t i = 0; i < frames; ++i) {
            samples[i] = step(c, samples[i]);
        }
        return false;
    }
    update_coefficients(c, c.cutoff_smoothed_.current(), c.resonance_smoothed_.current());
    return true;
}

void LowpassFilterEffect::process_block(float* left, float* right, std::size_t frames) noexcept {
    const bool left_steady = prepare_block(left_, left, frames);
    const bool right_steady = prepare_block(right_, right, frames);
    if (left_steady && right_steady) {
        // Each side's filter is a chain of dependent steps; interleaved, the processor overlaps the two.
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = filter(left_, left[i]);
            right[i] = filter(right_, right[i]);
        }
        return;
    }
    for (const auto& [channel, samples, steady] :
         {std::tuple{&left_, left, left_steady}, std::tuple{&right_, right, right_steady}}) {
        if (steady) {
            for (std::size_t i = 0; i < frames; ++i) {
                samples[i] = filter(*channel, samples[i]);
            }
        }
    }
}

void LowpassFilterEffect::update_coefficients(LowpassChannel& c, float fc, float q) const noexcept {
    if (fc != c.coefficient_cutoff_ || q != c.coefficient_resonance_) {
        const Coefficients co = coefficients_for(sample_rate_, fc, q);
        c.coefficient_cutoff_ = fc;
        c.coefficient_resonance_ = q;
        c.g_ = co.g;
        c.k_ = co.k;
    }
}

float LowpassFilterEffect::filter(LowpassChannel& c, float x) noexcept {
    // An infinite input would drive the stages to infinity while tanh still reports ±1; answer it with
    // silence and start the next sample from rest instead.
    if (!std::isfinite(x)) {
        c.stage1_ = 0.0f;
        c.stage2_ = 0.0f;
        return 0.0f;
    }
    const float g = c.g_;
    const float k = c.k_;
    // Without resonance the feedback is exactly 0 (the stage is always finite here): skip its tanh.
    const float feedback = k == 0.0f ? 0.0f : (k < 1.0f ? k : 1.0f) * dsp::fast_math::tanh(k * c.stage2_);
    float stage1 = c.stage1_ + g * (x - feedback - c.stage1_);
    float stage2 = c.stage2_ + g * (stage1 - c.stage2_);
    const float y = dsp::fast_math::tanh(stage2);
    stage1 = flushed(stage1);
    stage2 = flushed(stage2);
    // tanh hides an overflowed stage (tanh(inf) = 1), so the stages are checked as well as the output.
    if (!std::isfinite(y) || !std::isfinite(stage1) || !std::isfinite(stage2)) {
        c.stage1_ = 0.0f;
        c.stage2_ = 0.0f;
        return 0.0f;
    }
    c.stage1_ = stage1;
    c.stage2_ = stage2;
    return y;
}

std::complex<double> LowpassFilterEffect::small_signal_response(float sample_rate, float cutoff,
                                                                float resonance, double frequency) {
    const Coefficients co = coefficients_for(sample_rate, clamp_cutoff(cutoff), clamp_resonance(resonance));
    // For small signals tanh(u) ≈ u, so the feedback is min(k, 1) × k × stage2 of the previous sample.
    const double loop_gain = static_cast<double>(std::fmin(co.k, 1.0f)) * static_cast<double>(co.k);
    const double g = co.g;
    const double omega = 2.0 * 3.14159265358979323846 * frequency / static_cast<double>(sample_rate);
    const std::complex<double> z_inverse = std::polar(1.0, -omega);
    const std::complex<double> stage = g / (1.0 - (1.0 - g) * z_inverse);
    const std::complex<double> cascade = stage * stage;
    return cascade / (1.0 + loop_gain * z_inverse * cascade);
}

}  // namespace velmo::effects::lowpass_filter
