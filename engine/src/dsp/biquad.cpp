/*
 * Turns a frequency, a Q and, for the band-pass, a gain into the five coefficients that process
 * reads for each sample. Both responses take omega and alpha from angles and differ in the
 * numerator. The input and output history is left alone, so coefficients can change between
 * samples.
 */
#include "dsp/biquad.h"

#include <cmath>

namespace velmo::dsp {
namespace {

// ω and α of the formulas for a clamped frequency and Q.
struct Angles {
    float omega;
    float alpha;
};

Angles angles(float sample_rate, float frequency, float q) {
    // At 48,000 Hz the ceiling is 22,800 Hz, which holds omega to 0.95 pi, so its sine and alpha
    // stay positive and a0 stays above 1.
    const float f = detail::clamp_or_zero(frequency, 20.0f, 0.475f * sample_rate);
    const float quality = detail::clamp_or_zero(q, 0.1f, 100.0f);
    const float omega = 2.0f * detail::kPi * f / sample_rate;
    return {omega, std::sin(omega) / (2.0f * quality)};
}

}  // namespace

template <BiquadResponse Response>
Biquad<Response>::Biquad(float rate) : sample_rate(rate) {
    const float frequency = std::fmin(0.475f * rate, 1000.0f);
    if constexpr (Response == BiquadResponse::band_pass) {
        // Must precede the first clamp: at a rate of 40 Hz the ceiling would be 19 Hz, under the
        // 20 Hz floor.
        detail::require_frequency_range(rate, 0.475f, "BiquadBandpass needs 0.475 x sample rate >= 20 Hz");
        calculate_coefficients(frequency, 1.0f, 1.0f);
    } else {
        detail::require_frequency_range(rate, 0.475f, "BiquadHighpass needs 0.475 x sample rate >= 20 Hz");
        calculate_coefficients(frequency, 1.0f);
    }
}

template <BiquadResponse Response>
void Biquad<Response>::calculate_coefficients(float new_frequency, float new_q,
                                              float new_gain) requires(Response ==
                                                                       BiquadResponse::band_pass) {
    // Repeats the clamp in angles so that Q cancels in quality * alpha, leaving sin(omega) / 2; Q
    // 4 with gain 0.5 peaks at 2.
    const float quality = detail::clamp_or_zero(new_q, 0.1f, 100.0f);
    const float g = std::isfinite(new_gain) ? new_gain : 0.0f;
    const auto [omega, alpha] = angles(sample_rate, new_frequency, new_q);
    const float a0 = 1.0f + alpha;
    b0 = quality * alpha * g / a0;
    b1 = 0.0f;
    b2 = -b0;
    a1 = -2.0f * std::cos(omega) / a0;
    a2 = (1.0f - alpha) / a0;
}

template <BiquadResponse Response>
void Biquad<Response>::calculate_coefficients(float new_frequency,
                                              float new_q) requires(Response == BiquadResponse::high_pass) {
    const auto [omega, alpha] = angles(sample_rate, new_frequency, new_q);
    const float cos_omega = std::cos(omega);
    const float a0 = 1.0f + alpha;
    b0 = (1.0f + cos_omega) / 2.0f / a0;
    b1 = -(1.0f + cos_omega) / a0;
    b2 = b0;
    a1 = -2.0f * cos_omega / a0;
    a2 = (1.0f - alpha) / a0;
}

// The header declares both extern, so the definitions above are instantiated here.
template struct Biquad<BiquadResponse::band_pass>;
template struct Biquad<BiquadResponse::high_pass>;

}  // namespace velmo::dsp
