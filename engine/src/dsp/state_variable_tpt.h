#pragma once

// Trapezoidal (topology-preserving) state-variable low-pass whose stored cutoff is limited to 0.45 × the
// sample rate by its setter.

#include "dsp/filter_params.h"

namespace velmo::dsp {

struct StateVariableFilterTpt {
    float sample_rate;
    float cutoff;      // Hz
    float q;           // at least 0.5
    float g;           // tan(π × f_eff / sr)
    float k;           // 1 / q
    float a;           // 1 / (g² + g × k + 1)
    float ic1 = 0.0f;  // integrator states
    float ic2 = 0.0f;

    // Requires 0.45 × sample_rate ≥ 20 Hz (std::invalid_argument). cutoff is clamped to 20…20,000 Hz and
    // stored so, applied at most at 0.45 × sample_rate; q is raised to at least 0.5.
    StateVariableFilterTpt(float sample_rate, float cutoff, float q);

    // cutoff clamped to 20 Hz…0.45 × sample_rate and stored so, q raised to at least 0.5; recomputes only
    // when either moved by more than 0.001. A NaN argument keeps the stored value.
    // Thread: the owner's. Real-time safe.
    void set_params(float cutoff, float q);

    // One sample of the low-pass output.
    // Thread: the owner's (render) thread. Real-time safe.
    float process(float x) {
        // A NaN or infinite sample would stay in the state for ever: it counts as silence.
        x = dsp::finite_or_zero(x);
        const float u = (g * (x - ic2) + ic1) * a;
        const float w = g * u + ic2;
        ic1 = 2.0f * u - ic1;
        ic2 = 2.0f * w - ic2;
        return w;
    }

    void reset() { ic1 = ic2 = 0.0f; }

private:
    void recompute(float effective_cutoff);
};

}  // namespace velmo::dsp
