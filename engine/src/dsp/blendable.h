#pragma once

// Interpolation between instrument configurations: the blend pad moves between four corner presets, so every
// configuration type offers a lerp, and the four-corner blend is built from it once for all of them.

#include <array>
#include <cmath>
#include <concepts>

namespace velmo::dsp {

// A configuration type that can be interpolated: C::lerp(a, b, t) gives the configuration between a (t = 0)
// and b (t = 1). Implementations clamp t with clamp_position and build each field with lerp_value or
// pick_nearer.
template <class C>
concept Blendable = requires(const C& a, const C& b, float t) {
    { C::lerp(a, b, t) } -> std::convertible_to<C>;
};

// t clamped to 0…1; NaN counts as 0, so a bad position selects the first configuration instead of poisoning
// every field.
inline float clamp_position(float t) noexcept {
    return std::fmin(std::fmax(t, 0.0f), 1.0f);
}

// A numeric field: a × (1 − t) + b × t with t clamped, so t ≤ 0 gives a exactly and t ≥ 1 gives b exactly.
inline float lerp_value(float a, float b, float t) noexcept {
    const float position = clamp_position(t);
    return a * (1.0f - position) + b * position;
}

inline double lerp_value(double a, double b, float t) noexcept {
    const double position = clamp_position(t);
    return a * (1.0 - position) + b * position;
}

// A field that cannot be interpolated (a flag, a mode byte): a below the midpoint, b from it on.
template <class T>
const T& pick_nearer(const T& a, const T& b, float t) noexcept {
    return clamp_position(t) < 0.5f ? a : b;
}

// The blend pad's four-corner blend: c0 sits at (x 0, y 0), c1 at (1, 0), c2 at (0, 1), c3 at (1, 1).
// x and y are clamped to 0…1; non-numeric fields come from the nearest corner, a coordinate of exactly 0.5
// counting towards the corner at 1.
template <Blendable C>
C blend_corners(const C& c0, const C& c1, const C& c2, const C& c3, float x, float y) {
    const float across = clamp_position(x);
    const float down = clamp_position(y);
    return C::lerp(C::lerp(c0, c1, across), C::lerp(c2, c3, across), down);
}

template <Blendable C>
C blend_corners(const std::array<C, 4>& corners, float x, float y) {
    return blend_corners(corners[0], corners[1], corners[2], corners[3], x, y);
}

}  // namespace velmo::dsp
