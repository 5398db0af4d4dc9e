/*
 * Bends each sample along a tanh curve; control threads swap the threshold and its inverse as one
 * atomic value, which the render thread loads once per sample.
 */
#include "effects/soft_limiter.h"

#include <cmath>

namespace velmo::effects {

SoftLimiter::Settings SoftLimiter::settings_for(float threshold) noexcept {
    // The lower bound keeps the inverse finite, at most about 1000.
    const float clamped = std::fmin(std::fmax(threshold, kMinThreshold), kMaxThreshold);
    return {clamped, 1.0f / clamped};
}

SoftLimiter::SoftLimiter(float threshold) noexcept
    : settings_(settings_for(std::isfinite(threshold) ? threshold : kMaxThreshold)) {}

// Written out because std::atomic has no copy constructor.
SoftLimiter::SoftLimiter(const SoftLimiter& other) noexcept
    : Effect(other), settings_(other.settings_.load(std::memory_order_relaxed)) {}

SoftLimiter& SoftLimiter::operator=(const SoftLimiter& other) noexcept {
    settings_.store(other.settings_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

void SoftLimiter::set_threshold(float threshold) noexcept {
    if (!std::isfinite(threshold)) {
        return;
    }
    settings_.store(settings_for(threshold), std::memory_order_relaxed);
}

float SoftLimiter::process(float input) noexcept {
    const Settings settings = settings_.load(std::memory_order_relaxed);
    const float x = std::isfinite(input) ? input : 0.0f;
    // At threshold 0.5 an input of 1 gives 0.5 × tanh(2) ≈ 0.48. A product that overflows to
    // infinity still gives ±threshold, as tanh is then ±1.
    return settings.threshold * std::tanh(x * settings.inverse_threshold);
}

dsp::StereoFrame SoftLimiter::process_stereo(float left, float right) noexcept {
    const float out_left = process(left);
    const float out_right = process(right);
    return {out_left, out_right};
}

}  // namespace velmo::effects
