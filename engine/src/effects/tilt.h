#pragma once

// One-knob sweep filter. The cutoff setting runs 0…1 with 0.5 as the neutral centre: below it a low-pass
// (falling from 20 kHz towards 80 Hz) is blended in, above it a high-pass (rising from 20 Hz towards 8 kHz),
// the blend growing with the distance from the centre. The resonance setting sets Q. The filter is a
// trapezoidal (topology-preserving) state-variable filter whose coefficients are cached between changes.

#include "dsp/interfaces.h"
#include "dsp/smoother.h"
#include "dsp/stereo_frame.h"
#include "effects/setting_word.h"

namespace velmo::effects {

// Where a cutoff setting puts the filter: which side, how much of it is blended in, and at what frequency
// (before the frequency is limited to the sample rate's range).
struct Sweep {
    bool lowpass;
    float amount;
    float frequency;
};
Sweep sweep_for(float setting) noexcept;

// Q for a resonance setting 0…1: 0.5 (no peak) up to 8.5.
float q_for(float resonance) noexcept;

class TiltChannel {
public:
    explicit TiltChannel(float sample_rate);

    float cached_cutoff() const noexcept { return cached_cutoff_; }
    float cached_q() const noexcept { return cached_q_; }
    float g() const noexcept { return g_; }
    float k() const noexcept { return k_; }

private:
    friend class TiltFilterEffect;

    float sample_rate_;
    float cached_cutoff_;
    float cached_q_;
    float g_;
    float k_;
    float a1_;
    float s1_ = 0.0f;
    float s2_ = 0.0f;
    dsp::SmoothedParam cutoff_smoothed_;
    dsp::SmoothedParam resonance_smoothed_;
};

class TiltFilterEffect final : public dsp::Effect {
public:
    // Neutral (cutoff 0.5, resonance 0). The sample rate must give a non-empty range 20 Hz…0.45 × rate;
    // anything else throws std::invalid_argument. Thread: control.
    explicit TiltFilterEffect(float sample_rate);

    // Settings 0…1 (clamped; a NaN leaves the setting as it was), followed by 30 ms smoothers.
    // Thread: any control thread, while the render thread processes.
    float get_cutoff() const noexcept { return cutoff_.load(); }
    void set_cutoff(float cutoff) noexcept;
    float get_resonance() const noexcept { return resonance_.load(); }
    void set_resonance(float resonance) noexcept;

    // Clears both channels' integrators; settings, smoothers and cached coefficients stay.
    // Thread: render (or while nothing processes). Real-time safe.
    void reset() noexcept;

    // Thread: render. Real-time safe.
    float process(float input) noexcept override;
    // Thread: render. Real-time safe.
    dsp::StereoFrame process_stereo(float left, float right) noexcept override;

    const TiltChannel& left() const noexcept { return left_; }
    const TiltChannel& right() const noexcept { return right_; }

private:
    float process_channel(TiltChannel& channel, float x) noexcept;

    TiltChannel left_;
    TiltChannel right_;
    SettingWord<float> cutoff_;
    SettingWord<float> resonance_;
};

}  // namespace velmo::effects
