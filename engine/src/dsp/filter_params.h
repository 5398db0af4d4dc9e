#pragma once

// Parameter guards shared by the filter building blocks.

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "dsp/numeric.h"

namespace velmo::dsp::detail {

// Clamps into lo…hi; NaN counts as 0 before clamping, so a NaN parameter lands on a bound instead of turning
// the coefficients into NaN.
inline float clamp_or_zero(float value, float lo, float hi) {
    if (std::isnan(value)) {
        value = 0.0f;
    }
    return std::fmin(std::fmax(value, lo), hi);
}

// A setter that keeps its value: NaN leaves the stored value in place.
inline float or_stored(float value, float stored) {
    return std::isnan(value) ? stored : value;
}

// Every filter needs a sample rate at which its frequency range is not empty: `fraction` × rate ≥ 20 Hz.
inline void require_frequency_range(float sample_rate, float fraction, const char* what) {
    if (!(std::isfinite(sample_rate) && fraction * sample_rate >= 20.0f)) {
        throw std::invalid_argument(what);
    }
}

constexpr float kPi = std::numbers::pi_v<float>;

}  // namespace velmo::dsp::detail
