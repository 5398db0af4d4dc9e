/*
 * Computes a high-pass section's five coefficients from frequency and Q, for the header's process
 * to apply to each sample.
 */
#include "dsp/biquad_highpass.h"

#include <cmath>

namespace velmo::dsp::biquad_highpass {

BiquadHighpass::BiquadHighpass(float rate) : sample_rate(rate) {
    detail::require_frequency_range(rate, 0.475f, "BiquadHighpass needs 0.475 x sample rate >= 20 Hz");
    calculate_coefficients(std::fmin(0.475f * rate, 1000.0f), 1.0f);
}

void BiquadHighpass::calculate_coefficients(float new_frequency, float new_q) {
    const float f = detail::clamp_or_zero(new_frequency, 20.0f, 0.475f * sample_rate);
    const float quality = detail::clamp_or_zero(new_q, 0.1f, 100.0f);
    const float omega = 2.0f * detail::kPi * f / sample_rate;
    const float alpha = std::sin(omega) / (2.0f * quality);
    const float cos_omega = std::cos(omega);
    const float a0 = 1.0f + alpha;
    // At a quarter of the sample rate with Q 1, alpha is 0.5 and a0 1.5, giving b0 1/3, b1 -2/3
    // and b2 1/3: they sum to zero, which blocks DC.
    b0 = (1.0f + cos_omega) / 2.0f / a0;
    b1 = -(1.0f + cos_omega) / a0;
    b2 = b0;
    a1 = -2.0f * cos_omega / a0;
    a2 = (1.0f - alpha) / a0;
}

}  // namespace velmo::dsp::biquad_highpass
