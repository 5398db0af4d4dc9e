#pragma once

// A tanh waveshaper inside a feedback loop: the shaped signal, freed of DC and low-pass filtered, is fed back
// into the shaper's input. An input envelope follower keeps the output level steady as drive rises, and a
// make-up gain that grows with drive and feedback (at most +5.1 dB) keeps the loop from sounding thinner as
// it saturates. Oversampled fourfold. Mono: stereo owners hold one per side.

#include "dsp/oversampler.h"
#include "effects/setting_word.h"

namespace velmo::effects {

inline constexpr float kFeedbackWaveshaperMinDrive = 1.0f;
inline constexpr float kFeedbackWaveshaperMaxDrive = 100.0f;
inline constexpr float kFeedbackWaveshaperMaxFeedback = 0.98f;
inline constexpr float kMinFilterCutoffHz = 200.0f;
inline constexpr float kMaxFilterCutoffHz = 20000.0f;
inline constexpr float kDefaultFilterCutoffHz = 2000.0f;

// The feedback low-pass's one-pole coefficient for a cutoff: clamp(1 − exp(−2π × cutoff / rate), 0, 0.9).
float filter_coefficient_for(float cutoff, float sample_rate) noexcept;

class FeedbackWaveshaper {
public:
    // Drive 1, feedback 0, filter cutoff 2,000 Hz, mix 0: transparent. Thread: control.
    explicit FeedbackWaveshaper(float sample_rate)
        : FeedbackWaveshaper(sample_rate, kFeedbackWaveshaperMinDrive, 0.0f, kDefaultFilterCutoffHz, 0.0f) {}
    // Drive clamped to 1…100, feedback to 0…0.98, filter cutoff to 200…20,000 Hz, mix to 0…1.
    // Thread: control (builds the oversampler).
    FeedbackWaveshaper(float sample_rate, float drive, float feedback, float filter_cutoff, float mix);

    // Settings apply from the next sample (no smoothing). Setters clamp; a NaN leaves the setting as it was.
    // Thread: any control thread, while the render thread processes.
    float get_drive() const noexcept { return drive_.load(); }
    void set_drive(float drive) noexcept;
    float get_mix() const noexcept { return mix_.load(); }
    void set_mix(float mix) noexcept;
    float get_feedback() const noexcept { return feedback_.load(); }
    void set_feedback(float feedback) noexcept;
    float get_filter_cutoff() const noexcept { return filter_cutoff_.load(); }
    // Also recomputes the feedback filter's coefficient from this shaper's own sample rate.
    void set_filter_cutoff(float cutoff) noexcept;
    float filter_coefficient() const noexcept { return filter_coefficient_.load(); }

    // Back to rest: oversampler filters, feedback, filter, DC blocker, previous output and envelope all 0.
    // Thread: render (or while nothing processes). Real-time safe.
    void reset() noexcept;

    // Thread: render. Real-time safe.
    float process_sample(float input) noexcept;

    float sample_rate() const noexcept { return sample_rate_; }
    float envelope() const noexcept { return envelope_; }
    float feedback_signal() const noexcept { return feedback_signal_; }
    float filter_state() const noexcept { return filter_state_; }

private:
    dsp::Oversampler oversampler_;
    SettingWord<float> drive_;
    SettingWord<float> mix_;
    SettingWord<float> feedback_;
    float sample_rate_;
    SettingWord<float> filter_cutoff_;
    SettingWord<float> filter_coefficient_;
    float attack_coefficient_;
    float release_coefficient_;
    float feedback_signal_ = 0.0f;
    float filter_state_ = 0.0f;
    float previous_shaped_ = 0.0f;
    float dc_state_ = 0.0f;
    float envelope_ = 0.0f;
};

}  // namespace velmo::effects
