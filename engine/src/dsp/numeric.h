#pragma once

// Small numeric helpers with the exact semantics the engine relies on across its modules.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace velmo::dsp {

// Fed-back state below this is numerical dust, far below anything audible; left alone it decays into
// denormals, which are slow on every processor. Filters, delay lines and reverb loops store it as 0.
inline constexpr float kFlushLevel = 1e-15f;

// Fed-back state with dust stored as +0 (a zero of either sign included); anything else passes unchanged.
inline float flush_dust(float value) noexcept {
    return std::fabs(value) < kFlushLevel ? 0.0f : value;
}

// Whether every sample of a block is finite. Through the bits, which the compiler turns into a vector loop: a
// sample is not finite when its exponent bits are all set.
inline bool all_finite(const float* samples, std::size_t count) noexcept {
    constexpr std::uint32_t kExponent = 0x7f800000u;
    std::uint32_t non_finite = 0;
    for (std::size_t i = 0; i < count; ++i) {
        non_finite |=
            static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(samples[i]) & kExponent) == kExponent);
    }
    return non_finite == 0;
}

// Float to integer conversion that never has undefined behaviour: NaN becomes 0, values beyond the integer's
// range saturate at its ends, everything else truncates toward zero.
template <typename Int, typename Float>
constexpr Int saturating_cast(Float value) {
    static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
    if (value != value) {
        return 0;
    }
    // Compare in long double so that the integer limits are represented exactly for every Int up to 64 bits.
    const auto wide = static_cast<long double>(value);
    if (wide <= static_cast<long double>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
    }
    if (wide >= static_cast<long double>(std::numeric_limits<Int>::max())) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(value);
}

// Clamp whose bounds are checked: inverted bounds are a programming error and throw (the render guard or the
// entry point catches it) instead of silently returning one bound. NaN passes through as NaN.
template <typename T>
constexpr T checked_clamp(T value, T low, T high) {
    if (!(low <= high)) {
        throw std::invalid_argument("clamp called with inverted bounds");
    }
    return value < low ? low : (high < value ? high : value);
}

// Non-negative remainder, as the engine's modular positions need (-1 mod 4 is 3).
template <typename Int>
constexpr Int euclid_mod(Int value, Int modulus) {
    const Int remainder = value % modulus;
    return remainder < 0 ? remainder + modulus : remainder;
}

// Non-negative remainder of x modulo m (m > 0), always below m: a position wrapped onto a loop or a phase
// onto its period. Real-time safe.
inline double euclid_fmod(double x, double m) noexcept {
    // The usual cases of a playhead moving on, answered without the division: fmod gives x itself for
    // 0 ≤ x < m, and x for −m < x < 0 too, which then gains m below.
    if (x >= 0.0 && x < m) {
        return x;
    }
    if (x < 0.0 && x > -m) {
        const double r = x + m;
        return r >= m ? 0.0 : r;
    }
    double r = std::fmod(x, m);
    if (r < 0.0) {
        r += m;
    }
    // Adding m to a tiny negative remainder can round up to m itself.
    return r >= m ? 0.0 : r;
}

// Non-finite samples count as silence wherever outside input enters a kernel.
inline float finite_or_zero(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

}  // namespace velmo::dsp
