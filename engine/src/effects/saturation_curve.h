#pragma once

// The tube saturation's shaping curve, on one sample or on the stereo oversampler's lanes, and the pass that
// shapes every oversampled sample of a block at once. That pass runs eight samples per instruction where the
// processor has AVX2 (chosen once, at load time) and four otherwise; both give the same bits, since every
// operation is the same correctly rounded one in the same order and nothing is fused.
//
// Thread: any. Real-time safe (pure functions; the choice of pass is made before main).

#include <cmath>
#include <cstddef>

#include "dsp/cpu_features.h"
#include "dsp/fast_math.h"
#include "dsp/lanes.h"

namespace velmo::effects {

namespace detail {

constexpr float kTwoOverPi = 0.636619772367581343f;

inline float magnitude(float x) noexcept {
    return std::fabs(x);
}
template <dsp::FloatLanes V>
[[gnu::always_inline]] inline V magnitude(V x) noexcept {
    return dsp::lanes_abs(x);
}

}  // namespace detail

// The shaping curve for a gain 1 + 7 × drive and k = 0.4 × warmth, on one sample or lane by lane (the same
// operations in the same order either way): the arctangent of curve_argument, then curve_of_atan. A block
// pass may run the two ends and the arctangent's halves in loops of their own.
template <class T>
[[gnu::always_inline]] inline T curve_argument(T u, T gain, T k) noexcept {
    using detail::magnitude;
    const T v = gain * u;
    return v + k * magnitude(v);
}
template <class T>
[[gnu::always_inline]] inline T curve_of_atan(T atan, T k) noexcept {
    using detail::magnitude;
    const T t = detail::kTwoOverPi * atan;
    return t + 0.15f * k * t * magnitude(t);
}
template <class T>
[[gnu::always_inline]] inline T curve(T u, T gain, T k) noexcept {
    return curve_of_atan(dsp::atan(curve_argument(u, gain, k)), k);
}

// The curve for the stereo oversampler's lanes: the left side's settings on lanes 0 and 1, the right's on 2
// and 3.
struct PairCurve {
    dsp::Lanes gain;
    dsp::Lanes k;

    PairCurve(float left_drive, float left_warmth, float right_drive, float right_warmth) noexcept;

    dsp::Lanes operator()(dsp::Lanes u) const noexcept { return curve(u, gain, k); }
};

// Shapes `count` oversampled Lanes in place with the faster of the two passes below.
void shape_block(const PairCurve& pair, dsp::Lanes* samples, std::size_t count) noexcept;

// The two passes, for tests that hold them to each other: four samples per instruction, and eight (only
// callable where dsp::avx2_available()).
void shape_block_sse(const PairCurve& pair, dsp::Lanes* samples, std::size_t count) noexcept;
void shape_block_avx2(const PairCurve& pair, dsp::Lanes* samples, std::size_t count) noexcept;

// Two pairs' oversampled samples side by side, as the paired oversampler holds them: each Lanes8 holds a
// Lanes of `low` in its low half and one of `high` in its high half, each shaped as shape_block shapes it.
// Only callable where dsp::avx2_available().
void shape_two_pairs_avx2(const PairCurve& low, const PairCurve& high, dsp::Lanes8* samples,
                          std::size_t count) noexcept;

}  // namespace velmo::effects
