/*
 * Computes a band-pass section's five coefficients, already divided by a0, from frequency, Q and
 * gain. The constructor checks the rate, then runs the same calculation for its starting values,
 * at 1,000 Hz or 0.475 x rate if that is lower.
 */
#include "dsp/biquad_bandpass.h"

#include <cmath>

namespace velmo::dsp::biquad_bandpass {

BiquadBandpass::BiquadBandpass(float rate) : sample_rate(rate) {
    detail::require_frequency_range(rate, 0.475f, "BiquadBandpass needs 0.475 x sample rate >= 20 Hz");
    calculate_coefficients(std::fmin(0.475f * rate, 1000.0f), 1.0f, 1.0f);
}

void BiquadBandpass::calculate_coefficients(float new_frequency, float new_q, float new_gain) {
    const float f = detail::clamp_or_zero(new_frequency, 20.0f, 0.475f * sample_rate);
    const float quality = detail::clamp_or_zero(new_q, 0.1f, 100.0f);
    // With a non-finite gain b0 and b2 become 0 instead of NaN.
    const float g = std::isfinite(new_gain) ? new_gain : 0.0f;
    const float omega = 2.0f * detail::kPi * f / sample_rate;
    const float alpha = std::sin(omega) / (2.0f * quality);
    const float a0 = 1.0f + alpha;
    b0 = quality * alpha * g / a0;
    b1 = 0.0f;
    b2 = -b0;
    a1 = -2.0f * std::cos(omega) / a0;
    a2 = (1.0f - alpha) / a0;
}

}  // namespace velmo::dsp::biquad_bandpass
