#pragma once

// Four-point Catmull-Rom interpolation between p1 and p2 at fraction t in [0, 1), from p0 … p3: the curve
// every fractional read of the engine uses (loop playback, the time-stretcher, the granulator). It is written
// as three weights of t applied to the outer points' distances from p1, so a stereo frame (or the
// stretcher's left-plus-right search signal) works the weights out once and applies them to each channel,
// and a constant signal reads back exactly as itself, as t = 0 reads p1 exactly: four weights summing to one
// would round away from both. Below the curve, the two readers of an array of samples, which pick the four
// points at the array's edges (a loop wraps; a one-shot clip and a grain's source repeat their ends).
//
// Thread: any. Real-time safe.

#include <cstdint>
#include <span>

namespace velmo::dsp {

struct CubicWeights {
    float w0, w2, w3;

    explicit CubicWeights(float t) noexcept {
        const float t2 = t * t;
        const float t3 = t2 * t;
        w0 = -0.5f * t + t2 - 0.5f * t3;
        w2 = 0.5f * t + 2.0f * t2 - 1.5f * t3;
        w3 = -0.5f * t2 + 0.5f * t3;
    }
    float apply(float p0, float p1, float p2, float p3) const noexcept {
        return p1 + (w0 * (p0 - p1) + w2 * (p2 - p1) + w3 * (p3 - p1));
    }
};

inline float catmull_rom(float p0, float p1, float p2, float p3, float t) noexcept {
    return CubicWeights(t).apply(p0, p1, p2, p3);
}

// 4-point Catmull-Rom interpolation between s[i] and s[i + 1] at fraction t, from s[i − 1] … s[i + 2]. The
// wrapped reader takes the neighbours modulo the length (a loop's end reads from its start), the clamped
// reader repeats the first and last samples. t = 0 gives s[i] exactly. Any index is safe; both return 0 for
// an empty array. Thread: any. Real-time safe.
inline float sample_cubic_wrapped(std::int64_t index, float t, std::span<const float> samples) noexcept {
    const auto length = static_cast<std::int64_t>(samples.size());
    if (length == 0) {
        return 0.0f;
    }
    // Reduce first so the neighbours' offsets can never overflow.
    std::int64_t i1 = index % length;
    if (i1 < 0) {
        i1 += length;
    }
    const std::int64_t i0 = i1 == 0 ? length - 1 : i1 - 1;
    const std::int64_t i2 = (i1 + 1) % length;
    const std::int64_t i3 = (i1 + 2) % length;
    return catmull_rom(samples[static_cast<std::size_t>(i0)], samples[static_cast<std::size_t>(i1)],
                       samples[static_cast<std::size_t>(i2)], samples[static_cast<std::size_t>(i3)], t);
}

inline float sample_cubic_clamped(std::int64_t index, float t, std::span<const float> samples) noexcept {
    const auto length = static_cast<std::int64_t>(samples.size());
    if (length == 0) {
        return 0.0f;
    }
    const std::int64_t last = length - 1;
    // Pull far-away indices in first so the neighbours' offsets can never overflow.
    const std::int64_t base = index < -2 ? -2 : (index > length + 1 ? length + 1 : index);
    const auto at = [&](std::int64_t offset) {
        const std::int64_t i = base + offset;
        return samples[static_cast<std::size_t>(i < 0 ? 0 : (i > last ? last : i))];
    };
    return catmull_rom(at(-1), at(0), at(1), at(2), t);
}

}  // namespace velmo::dsp
