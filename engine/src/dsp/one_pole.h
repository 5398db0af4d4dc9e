#pragma once

// The coefficient of a one-pole low-pass (or smoother) for a cutoff: the share of the way the output moves
// towards its input per sample, 1 − e^(−2π·fc/sr), which puts the corner of the matched analogue pole at fc.
// Kernels that retune every sample may pass a faster exponential; the arithmetic around it stays the same.
//
// Thread: any. Real-time safe (pure functions).

#include <cmath>
#include <numbers>

namespace velmo::dsp {

template <class Exp>
inline float one_pole_coefficient(float cutoff, float sample_rate, Exp exp) noexcept {
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    return 1.0f - exp(-kTwoPi * cutoff / sample_rate);
}

inline float one_pole_coefficient(float cutoff, float sample_rate) noexcept {
    return one_pole_coefficient(cutoff, sample_rate, [](float x) { return std::exp(x); });
}

}  // namespace velmo::dsp
