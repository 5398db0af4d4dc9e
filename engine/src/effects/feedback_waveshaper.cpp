#include "effects/feedback_waveshaper.h"

#include <algorithm>
#include <cmath>

#include "dsp/dry_wet.h"
#include "dsp/numeric.h"
#include "dsp/one_pole.h"

namespace velmo::effects {

namespace {

// Below this the wet share is inaudible and the loop is left alone.
constexpr float kMinAudibleMix = 0.0001f;
// The envelope follower: 1 ms to catch transients, 120 ms to let the level correction relax smoothly.
constexpr float kAttackSeconds = 0.001f;
constexpr float kReleaseSeconds = 0.12f;
// The level correction assumes at least this much input, so near-silence is not boosted without limit.
constexpr float kMinEnvelope = 0.05f;
// A loop whose filter state exceeds this is running away; it is emptied and the dry input passes.
constexpr float kRunawayLevel = 50.0f;
constexpr float kMaxGain = 3.0f;
constexpr float kMaxMakeupDb = 5.1f;

float clamp_or(float value, float low, float high, float fallback) noexcept {
    return std::isnan(value) ? fallback : std::fmin(std::fmax(value, low), high);
}

}  // namespace

float filter_coefficient_for(float cutoff, float sample_rate) noexcept {
    return std::clamp(dsp::one_pole_coefficient(cutoff, sample_rate), 0.0f, 0.9f);
}

FeedbackWaveshaper::FeedbackWaveshaper(float sample_rate, float drive, float feedback, float filter_cutoff,
                                       float mix)
    : oversampler_(4),
      drive_(clamp_or(drive, kFeedbackWaveshaperMinDrive, kFeedbackWaveshaperMaxDrive,
                      kFeedbackWaveshaperMinDrive)),
      mix_(clamp_or(mix, 0.0f, 1.0f, 0.0f)),
      feedback_(clamp_or(feedback, 0.0f, kFeedbackWaveshaperMaxFeedback, 0.0f)),
      sample_rate_(sample_rate),
      filter_cutoff_(clamp_or(filter_cutoff, kMinFilterCutoffHz, kMaxFilterCutoffHz, kDefaultFilterCutoffHz)),
      filter_coefficient_(filter_coefficient_for(filter_cutoff_.load(), sample_rate)),
      attack_coefficient_(std::exp(-1.0f / (kAttackSeconds * sample_rate))),
      release_coefficient_(std::exp(-1.0f / (kReleaseSeconds * sample_rate))) {}

void FeedbackWaveshaper::set_drive(float drive) noexcept {
    store_clamped(drive_, drive, kFeedbackWaveshaperMinDrive, kFeedbackWaveshaperMaxDrive);
}

void FeedbackWaveshaper::set_mix(float mix) noexcept {
    store_clamped(mix_, mix, 0.0f, 1.0f);
}

void FeedbackWaveshaper::set_feedback(float feedback) noexcept {
    store_clamped(feedback_, feedback, 0.0f, kFeedbackWaveshaperMaxFeedback);
}

void FeedbackWaveshaper::set_filter_cutoff(float cutoff) noexcept {
    if (std::isnan(cutoff)) {
        return;
    }
    const float clamped = std::fmin(std::fmax(cutoff, kMinFilterCutoffHz), kMaxFilterCutoffHz);
    filter_cutoff_.store(clamped);
    filter_coefficient_.store(filter_coefficient_for(clamped, sample_rate_));
}

void FeedbackWaveshaper::reset() noexcept {
    oversampler_.clear();
    feedback_signal_ = 0.0f;
    filter_state_ = 0.0f;
    previous_shaped_ = 0.0f;
    dc_state_ = 0.0f;
    envelope_ = 0.0f;
}

float FeedbackWaveshaper::process_sample(float x) noexcept {
    if (!std::isfinite(x)) {
        reset();
        return 0.0f;
    }
    const float drive = drive_.load();
    const float mix = mix_.load();
    if (mix <= kMinAudibleMix || drive <= kFeedbackWaveshaperMinDrive) {
        return x;
    }
    const float feedback = feedback_.load();

    const float driven = feedback_signal_ * feedback + x * drive;
    const float shaped = oversampler_.process(driven, [](float u) { return std::tanh(u); });

    const float level = std::fabs(x);
    const float smoothing = level > envelope_ ? attack_coefficient_ : release_coefficient_;
    envelope_ = dsp::flush_dust(envelope_ + (level - envelope_) * (1.0f - smoothing));

    // Level correction: what the shaper does to a signal at the input's level, undone, so drive changes the
    // tone more than the loudness.
    const float e = std::fmax(envelope_, kMinEnvelope);
    const float norm = std::tanh(e) / std::fmax(std::fabs(std::tanh(drive * e)), 1e-6f);

    // Make-up gain: heavy drive with heavy feedback thins the sound, so up to +5.1 dB is given back.
    const float feedback_share = std::fmin(std::fmax(feedback / kFeedbackWaveshaperMaxFeedback, 0.0f), 1.0f);
    const float drive_share = std::fmax((drive - 1.0f) / 99.0f, 0.0f);
    const float drive_curve = drive_share > 1.0f ? 1.0f : std::pow(drive_share, 1.35f);
    const float makeup =
        std::pow(10.0f, feedback_share * feedback_share * drive_curve * kMaxMakeupDb / 20.0f);

    const float gain = std::fmin(norm * makeup / (1.0f + 0.25f * feedback * norm), kMaxGain);
    const float corrected = shaped * gain;

    // DC blocker: asymmetric saturation of a fed-back signal would otherwise creep away from zero.
    const float d = 0.995f * dc_state_ + (corrected - previous_shaped_);
    previous_shaped_ = corrected;
    dc_state_ = dsp::flush_dust(d);

    filter_state_ = dsp::flush_dust(filter_state_ + filter_coefficient_.load() * (d - filter_state_));
    feedback_signal_ = filter_state_;

    if (std::isfinite(filter_state_) && std::fabs(filter_state_) <= kRunawayLevel) {
        return dsp::dry_wet_mix(x, d, mix);
    }
    reset();
    return x;
}

}  // namespace velmo::effects
