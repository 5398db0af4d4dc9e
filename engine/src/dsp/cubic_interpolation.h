#pragma once

// Four-point Catmull-Rom interpolation between p1 and p2 at fraction t in [0, 1), from p0 … p3: the curve
// every fractional read of the engine uses (loop playback, the time-stretcher, the granulator). It is written
// as three weights of t applied to the outer points' distances from p1, so a stereo frame (or the
// stretcher's left-plus-right search signal) works the weights out once and applies them to each channel,
// and a constant signal reads back exactly as itself, as t = 0 reads p1 exactly: four weights summing to one
// would round away from both.
//
// Thread: any. Real-time safe.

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

}  // namespace velmo::dsp
