#include "effects/lowpass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "dsp/fast_math.h"
#include "dsp/lanes.h"
#include "dsp/numeric.h"

namespace velmo::effects::lowpass_filter {

namespace {

// 30 ms: slow enough that a cutoff sweep never steps audibly, fast enough to follow a hand on a knob.
constexpr float kSmoothingMs = 30.0f;
constexpr float kTwoPi = 6.28318530717958647692f;
using dsp::kFlushLevel;

// The per-sample coefficients for a glided cutoff and resonance.
Coefficients<float> coefficients_for(float sample_rate, float cutoff, float resonance) noexcept {
    // Above 0.4 × rate the one-pole mapping stops tracking the cutoff; the stages simply stay fully open.
    // fmin keeps fc when the cap is NaN.
    const float limited = std::fmin(cutoff, 0.4f * sample_rate);
    const float g = std::clamp(1.0f - dsp::fast_math::exp(-kTwoPi * limited / sample_rate), 0.0f, 0.9f);
    // Towards high cutoffs the same feedback would ring harshly: from 5 kHz up only 30 % of it remains.
    const float relative = std::fmin(limited / 5000.0f, 1.0f);
    const float k = 3.5f * resonance * (1.0f - 0.7f * relative * relative);
    // A zero step (only at absurd rates) leaves the stages still; no feedback reaches them then.
    const float inverse_g = g > 0.0f ? 1.0f / g : 0.0f;
    return {g, k, g * g * std::fmin(k, 1.0f), inverse_g};
}

// One sample of both stages, before flushing: the filter's only arithmetic, shared by the sample-by-sample
// step and the block path so that both agree bit for bit. The feedback min(k, 1) × tanh(k × stage 2) enters
// the first stage and through it the second; both stages are first advanced without it and then lose its
// share, so the loop from one sample's second stage to the next runs only through the tanh and one
// subtraction. Without resonance the feedback is exactly 0 and its tanh is skipped.
template <bool kResonant, typename T>
void advance(T& stage1, T& stage2, T input, const Coefficients<T>& co) noexcept {
    const T open1 = stage1 + co.g * (input - stage1);
    const T open2 = stage2 + co.g * (open1 - stage2);
    if constexpr (kResonant) {
        const T taken = dsp::fast_math::scaled_tanh(co.feedback, co.k * stage2);
        stage1 = open1 - taken * co.inverse_g;
        stage2 = open2 - taken;
    } else {
        stage1 = open1;
        stage2 = open2;
    }
}

using dsp::LaneMask;
using dsp::Lanes;

// Frames per try of the lanes path: small enough that a retried chunk costs little, large enough that the
// checks after it do not count.
constexpr std::size_t kChunk = 64;

// Left in lane 0, right in lane 1; lanes 2 and 3 stay 0.
struct Stages {
    Lanes stage1;
    Lanes stage2;
};

// Lanes that flushing would change: the nonzero ones below the threshold. Stages are never −0, which it would
// change too: they start at +0, flushing gives +0, and each new stage is the previous one plus or minus other
// terms, which rounds to −0 only when that previous stage is −0.
LaneMask would_flush(Lanes stage) noexcept {
    return (dsp::lanes_abs(stage) < kFlushLevel) & (stage != 0.0f);
}

// Both sides' stages over up to kChunk frames with the bare recurrence, keeping each frame's second stages in
// `stage2s` (left, right pairs). True when the step would have done the same: no stage was flushable and
// none went non-finite. A non-finite stage turns the next sample's stages into NaN and they stay NaN, so
// the stages after the last frame show it. On false `stages` is as it came.
template <bool kResonant>
bool run_chunk(Stages& stages, const Coefficients<Lanes>& co, const float* left, const float* right,
               std::size_t frames, float* stage2s) noexcept {
    Lanes stage1 = stages.stage1;
    Lanes stage2 = stages.stage2;
    LaneMask flushable{};
    for (std::size_t i = 0; i < frames; ++i) {
        const Lanes input = {left[i], right[i], 0.0f, 0.0f};
        advance<kResonant>(stage1, stage2, input, co);
        flushable |= would_flush(stage1) | would_flush(stage2);
        std::memcpy(stage2s + 2 * i, &stage2, 2 * sizeof(float));
    }
    const bool any_flushable = (flushable[0] | flushable[1]) != 0;
    if (any_flushable || !std::isfinite(stage1[0]) || !std::isfinite(stage1[1]) ||
        !std::isfinite(stage2[0]) || !std::isfinite(stage2[1])) {
        return false;
    }
    stages = {stage1, stage2};
    return true;
}

// The outputs tanh(stage 2) of a chunk, two frames (four lanes) per tanh, back into the sides' samples.
void write_outputs(float* stage2s, std::size_t frames, float* left, float* right) noexcept {
    // Whole groups of four frames; the rest of the last one is padded with silence.
    const std::size_t padded = (frames + 3) / 4 * 4;
    std::fill(stage2s + 2 * frames, stage2s + 2 * padded, 0.0f);
    for (std::size_t i = 0; i < padded; i += 4) {
        Lanes first;
        Lanes second;
        std::memcpy(&first, stage2s + 2 * i, sizeof(Lanes));
        std::memcpy(&second, stage2s + 2 * i + 4, sizeof(Lanes));
        first = dsp::fast_math::tanh(first);
        second = dsp::fast_math::tanh(second);
        const Lanes lefts = __builtin_shufflevector(first, second, 0, 2, 4, 6);
        const Lanes rights = __builtin_shufflevector(first, second, 1, 3, 5, 7);
        if (i + 4 <= frames) {
            std::memcpy(left + i, &lefts, sizeof(Lanes));
            std::memcpy(right + i, &rights, sizeof(Lanes));
        } else {
            for (std::size_t j = 0; i + j < frames; ++j) {
                left[i + j] = lefts[j];
                right[i + j] = rights[j];
            }
        }
    }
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
    const bool resonant_alike = (left_.coefficients_.k == 0.0f) == (right_.coefficients_.k == 0.0f);
    if (left_steady && right_steady && resonant_alike) {
        filter_both(left, right, frames);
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
        c.coefficients_ = coefficients_for(sample_rate_, fc, q);
        c.coefficient_cutoff_ = fc;
        c.coefficient_resonance_ = q;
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
    float stage1 = c.stage1_;
    float stage2 = c.stage2_;
    if (c.coefficients_.k == 0.0f) {
        advance<false>(stage1, stage2, x, c.coefficients_);
    } else {
        advance<true>(stage1, stage2, x, c.coefficients_);
    }
    const float y = dsp::fast_math::tanh(stage2);
    stage1 = dsp::flush_dust(stage1);
    stage2 = dsp::flush_dust(stage2);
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

void LowpassFilterEffect::filter_both(float* left, float* right, std::size_t frames) noexcept {
    const Coefficients<float>& l = left_.coefficients_;
    const Coefficients<float>& r = right_.coefficients_;
    const Coefficients<Lanes> co{{l.g, r.g, 0.0f, 0.0f},
                                 {l.k, r.k, 0.0f, 0.0f},
                                 {l.feedback, r.feedback, 0.0f, 0.0f},
                                 {l.inverse_g, r.inverse_g, 0.0f, 0.0f}};
    alignas(16) float stage2s[2 * kChunk];
    for (std::size_t start = 0; start < frames; start += kChunk) {
        const std::size_t count = std::min(kChunk, frames - start);
        float* const chunk_left = left + start;
        float* const chunk_right = right + start;
        Stages stages{{left_.stage1_, right_.stage1_, 0.0f, 0.0f},
                      {left_.stage2_, right_.stage2_, 0.0f, 0.0f}};
        const bool plain = l.k == 0.0f ? run_chunk<false>(stages, co, chunk_left, chunk_right, count, stage2s)
                                       : run_chunk<true>(stages, co, chunk_left, chunk_right, count, stage2s);
        if (plain) {
            write_outputs(stage2s, count, chunk_left, chunk_right);
            left_.stage1_ = stages.stage1[0];
            right_.stage1_ = stages.stage1[1];
            left_.stage2_ = stages.stage2[0];
            right_.stage2_ = stages.stage2[1];
        } else {
            // The stages are as they were before the chunk and the input is untouched: the step, which
            // flushes and restarts where needed, takes the chunk over. Interleaved, the processor overlaps
            // the sides.
            for (std::size_t i = 0; i < count; ++i) {
                chunk_left[i] = filter(left_, chunk_left[i]);
                chunk_right[i] = filter(right_, chunk_right[i]);
            }
        }
    }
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
