#include "effects/waveshaper.h"

#include <cmath>

#include "dsp/dry_wet.h"

namespace velmo::effects {

namespace {

// Below this the wet share is inaudible and the shaper is skipped.
constexpr float kMinAudibleMix = 0.0001f;
constexpr float kTanhHalf = 0.46211715726000974f;  // tanh(0.5)

float clamp_or(float value, float low, float high, float fallback) noexcept {
    return std::isnan(value) ? fallback : std::fmin(std::fmax(value, low), high);
}

}  // namespace

Waveshaper::Waveshaper(float drive, float mix)
    : oversampler_(4),
      drive_(clamp_or(drive, kWaveshaperMinDrive, kWaveshaperMaxDrive, kWaveshaperMinDrive)),
      mix_(clamp_or(mix, 0.0f, 1.0f, 0.0f)) {}

void Waveshaper::set_drive(float drive) noexcept {
    store_clamped(drive_, drive, kWaveshaperMinDrive, kWaveshaperMaxDrive);
}

void Waveshaper::set_mix(float mix) noexcept {
    store_clamped(mix_, mix, 0.0f, 1.0f);
}

float Waveshaper::process_sample(float x) noexcept {
    if (!std::isfinite(x)) {
        oversampler_.clear();
        return 0.0f;
    }
    const float drive = drive_.load();
    const float mix = mix_.load();
    if (mix <= kMinAudibleMix || drive <= kWaveshaperMinDrive) {
        return x;
    }
    const float level = kTanhHalf / std::tanh(0.5f * drive);
    const float y = oversampler_.process(x, [drive, level](float u) { return level * std::tanh(drive * u); });
    // An input near the float limit overflows inside the interpolation filters; without this the filter
    // memory would stay NaN and silence every later sample.
    if (!std::isfinite(y)) {
        oversampler_.clear();
        return 0.0f;
    }
    return dsp::dry_wet_mix(x, y, mix);
}

}  // namespace velmo::effects
