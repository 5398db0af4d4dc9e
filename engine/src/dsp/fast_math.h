#pragma once

// Branch-free approximations of the transcendental functions the hot kernels call once or more per sample
// (the saturation curve's arctangent, the low-pass filter's tanh stages and, while its cutoff glides, the
// exponential of its coefficient). Each stays within 2e-6 of the C
// library over the whole float range; the library versions are several times slower and, being calls, keep
// the loops around them from being vectorised. Every branch is written as a select, so a loop over a block
// compiles to straight-line vector code.
//
// Thread: any. Real-time safe (pure functions).

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <type_traits>

#include <xmmintrin.h>

#include "dsp/lanes.h"

namespace velmo::dsp {

// atan(x), within 2e-6 of std::atan for every float; ±π/2 for ±∞, NaN for NaN. The argument is folded into
// |x| ≤ tan(π/8) with the identities atan(x) = π/4 + atan((x − 1)/(x + 1)) and atan(x) = π/2 − atan(1/x),
// where a short odd polynomial is accurate to a few float steps.
inline float atan(float x) noexcept {
    constexpr float kTanThreeEighthsPi = 2.414213562373095f;
    constexpr float kTanEighthPi = 0.4142135623730950f;
    constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
    constexpr float kQuarterPi = std::numbers::pi_v<float> / 4.0f;
    const float magnitude = std::fabs(x);
    const bool far = magnitude > kTanThreeEighthsPi;
    const bool middle = !far && magnitude > kTanEighthPi;
    // Both quotients are formed and one is kept: a select instead of a branch.
    const float numerator = far ? -1.0f : (middle ? magnitude - 1.0f : magnitude);
    const float denominator = far ? magnitude : (middle ? magnitude + 1.0f : 1.0f);
    const float reduced = numerator / denominator;
    const float offset = far ? kHalfPi : (middle ? kQuarterPi : 0.0f);
    const float z = reduced * reduced;
    const float polynomial =
        (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z *
            reduced +
        reduced;
    const float result = offset + polynomial;
    return std::copysign(result, x);
}

// atan of each lane (of Lanes or Lanes8), the same operations as the scalar version in the same order, so
// every lane equals it bit for bit whatever the width. Always inlined, so a caller compiled for AVX2 gets
// it in AVX2 instructions.
//
// It comes in two halves, the folded argument's quotient (atan_quotient) and the rest (atan_from_quotient),
// so a block pass can run them in loops of their own: the whole function is one chain of some thirty
// dependent steps, of which the processor keeps only two or three samples' worth in flight, while each half
// alone lets it overlap twice as many. The second half folds the argument again (a few cheap operations on
// the argument, off the chain) rather than storing which fold was taken.
template <FloatLanes V>
struct AtanFold {
    V magnitude;
    MaskOf<V> far;
    MaskOf<V> middle;
};

template <FloatLanes V>
[[gnu::always_inline]] inline AtanFold<V> atan_fold(V x) noexcept {
    const V magnitude = lanes_abs(x);
    const MaskOf<V> far = magnitude > 2.414213562373095f;
    const MaskOf<V> middle = ~far & (magnitude > 0.4142135623730950f);
    return {magnitude, far, middle};
}

template <FloatLanes V>
[[gnu::always_inline]] inline V atan_quotient(V x) noexcept {
    const V one = V{} + 1.0f;
    const AtanFold<V> fold = atan_fold(x);
    const V numerator = fold.far ? -one : (fold.middle ? fold.magnitude - 1.0f : fold.magnitude);
    const V denominator = fold.far ? fold.magnitude : (fold.middle ? fold.magnitude + 1.0f : one);
    return numerator / denominator;
}

template <FloatLanes V>
[[gnu::always_inline]] inline V atan_from_quotient(V x, V reduced) noexcept {
    const V zero = {};
    const AtanFold<V> fold = atan_fold(x);
    const V offset = fold.far ? zero + (std::numbers::pi_v<float> / 2.0f)
                              : (fold.middle ? zero + (std::numbers::pi_v<float> / 4.0f) : zero);
    const V z = reduced * reduced;
    const V polynomial =
        (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z *
            reduced +
        reduced;
    return lanes_copysign(offset + polynomial, x);
}

template <FloatLanes V>
[[gnu::always_inline]] inline V atan(V x) noexcept {
    return atan_from_quotient(x, atan_quotient(x));
}

namespace detail {

// A constant as a float, or in every lane.
template <typename T>
inline T splat(float value) noexcept {
    if constexpr (std::is_same_v<T, float>) {
        return value;
    } else {
        return T{} + value;
    }
}

// limit < value ? limit : value and limit > value ? limit : value: a NaN value comes through as it is (fmin
// and fmax would drop it). One minss/minps or maxss/maxps each, for floats and lanes.
template <typename T>
inline T at_most(T limit, T value) noexcept {
    if constexpr (std::is_same_v<T, float>) {
        return limit < value ? limit : value;
    } else {
        return _mm_min_ps(limit, value);
    }
}
template <typename T>
inline T at_least(T limit, T value) noexcept {
    if constexpr (std::is_same_v<T, float>) {
        return limit > value ? limit : value;
    } else {
        return _mm_max_ps(limit, value);
    }
}

// scale × tanh(x) for floats and for lanes alike: one sequence of operations, so every lane equals the scalar
// result bit for bit. A 13/6 rational function fitted on |x| ≤ 7.9053; evaluated as below it stays within
// 3e-7 of tanh a little further and rounds to exactly 1 at the clamp, never above 1 before it, so the result
// is ±scale at and beyond the clamp and never larger anywhere. Both polynomials are evaluated in Estrin's
// scheme (pairs of terms first, then pairs of pairs), whose dependency chain is about half as long as
// Horner's, and the division takes the odd factor and the scale while the numerator is still being summed: a
// feedback loop through this function waits for as few operations as possible.
template <typename T>
inline T scaled_tanh(T scale, T x) noexcept {
    constexpr float kClamp = 8.0161581039428711f;
    const T clamped = at_most(splat<T>(kClamp), at_least(splat<T>(-kClamp), x));
    // Clamping the square gives exactly clamped², without waiting for the clamp.
    const T z = at_most(splat<T>(kClamp * kClamp), x * x);
    const T z2 = z * z;
    const T z4 = z2 * z2;
    const T numerator =
        ((4.89352455891786e-03f + 6.37261928875436e-04f * z) +
         z2 * (1.48572235717979e-05f + 5.12229709037114e-08f * z)) +
        z4 * ((-8.60467152213735e-11f + 2.00018790482477e-13f * z) + -2.76076847742355e-16f * z2);
    const T denominator = (4.89352518554385e-03f + 2.26843463243900e-03f * z) +
                          z2 * (1.18534705686654e-04f + 1.19825839466702e-06f * z);
    return numerator * ((scale * clamped) / denominator);
}

}  // namespace detail

// tanh(x), within 2e-6 of std::tanh for every float; ±1 for ±∞, NaN for NaN.
inline float tanh(float x) noexcept {
    return detail::scaled_tanh(1.0f, x);
}

// tanh of each lane, equal to the scalar version bit for bit.
inline Lanes tanh(Lanes x) noexcept {
    return detail::scaled_tanh(detail::splat<Lanes>(1.0f), x);
}

// scale × tanh(x) with the scale applied inside the quotient, where it costs a feedback loop no extra step;
// within a few float steps of scale × tanh(x). Scalar and lanes agree bit for bit.
inline float scaled_tanh(float scale, float x) noexcept {
    return detail::scaled_tanh(scale, x);
}
inline Lanes scaled_tanh(Lanes scale, Lanes x) noexcept {
    return detail::scaled_tanh(scale, x);
}

// exp(x) for x in −87…88 (the normal float range of the result), within 3e-7 of std::exp relative to the
// result; NaN for NaN. Arguments outside the range are clamped to it. The argument is split into n × ln 2 + r
// with |r| ≤ ln 2 / 2 (ln 2 in two parts, so the reduction itself loses nothing), e^r comes from a
// degree-6 polynomial, and 2^n is built straight into the exponent bits.
inline float exp(float x) noexcept {
    constexpr float kHighest = 88.0f;
    constexpr float kLowest = -87.0f;
    constexpr float kLog2E = 1.44269504088896341f;
    constexpr float kLn2High = 0.693359375f;
    constexpr float kLn2Low = -2.12194440e-4f;
    const float clamped = x > kHighest ? kHighest : (x < kLowest ? kLowest : x);
    // Rounded to the nearest whole number by truncating half a step further out; a NaN counts as 0 here and
    // is passed through at the end.
    const float scaled = clamped == clamped ? clamped * kLog2E : 0.0f;
    const auto n = static_cast<std::int32_t>(scaled + (scaled < 0.0f ? -0.5f : 0.5f));
    const auto whole = static_cast<float>(n);
    const float r = (clamped - whole * kLn2High) - whole * kLn2Low;
    const float r2 = r * r;
    const float polynomial =
        (((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r + 4.1665795894e-2f) * r +
          1.6666665459e-1f) *
             r +
         5.0000001201e-1f) *
            r2 +
        r + 1.0f;
    const float power = std::bit_cast<float>(static_cast<std::uint32_t>(n + 127) << 23);
    return x == x ? polynomial * power : x;
}

}  // namespace velmo::dsp
