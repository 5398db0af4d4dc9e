#pragma once

// Level-compensated tanh waveshaper with fourfold oversampling and a dry/wet mix. The level correction makes
// an input of ±0.5 come out at ±tanh(0.5) whatever the drive, so raising the drive adds harmonics rather than
// loudness. Mono: stereo owners hold one per side.

#include "dsp/oversampler.h"
#include "effects/setting_word.h"

namespace velmo::effects {

inline constexpr float kWaveshaperMinDrive = 1.0f;
inline constexpr float kWaveshaperMaxDrive = 10.0f;

class Waveshaper {
public:
    // Drive 1, mix 0: transparent.
    Waveshaper() : Waveshaper(kWaveshaperMinDrive, 0.0f) {}
    // Drive clamped to 1…10, mix to 0…1. Thread: control (builds the oversampler).
    Waveshaper(float drive, float mix);

    // Settings apply from the next sample (no smoothing). Setters clamp; a NaN leaves the setting as it was.
    // Thread: any control thread, while the render thread processes.
    float get_drive() const noexcept { return drive_.load(); }
    void set_drive(float drive) noexcept;
    float get_mix() const noexcept { return mix_.load(); }
    void set_mix(float mix) noexcept;

    // Empties the oversampler's filters. Thread: render (or while nothing processes). Real-time safe.
    void reset() noexcept { oversampler_.clear(); }

    // Thread: render. Real-time safe.
    float process_sample(float input) noexcept;

    const dsp::Oversampler& oversampler() const noexcept { return oversampler_; }

private:
    dsp::Oversampler oversampler_;
    SettingWord<float> drive_;
    SettingWord<float> mix_;
};

}  // namespace velmo::effects
