#pragma once

// The coefficient of a one-pole low-pass (or smoother) for a cutoff: the share of the way the output moves
// towards its input per sample, 1 − e^(−2π·fc/sr), which puts the corner of the matched analogue pole at fc.
// In the precision of its arguments: the kernels run in float, offline composition in double. Kernels that
// retune every sample may pass a faster exponential; the arithmetic around it stays the same.
//
// Thread: any. Real-time safe (pure functions).

#include <cmath>
#include <concepts>
#include <numbers>

namespace velmo::dsp {

template <std::floating_point T, class Exp>
inline T one_pole_coefficient(T cutoff, T sample_rate, Exp exp) noexcept {
    constexpr T kTwoPi = T{2} * std::numbers::pi_v<T>;
    return T{1} - exp(-kTwoPi * cutoff / sample_rate);
}

template <std::floating_point T>
inline T one_pole_coefficient(T cutoff, T sample_rate) noexcept {
    return one_pole_coefficient(cutoff, sample_rate, [](T x) { return std::exp(x); });
}

}  // namespace velmo::dsp
