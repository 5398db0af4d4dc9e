#pragma once

// Resonant low-pass on the trapezoidal (topology-preserving) state-variable structure: unity gain at DC, no
// cramping near Nyquist, and safe to retune every sample.

#include "dsp/filter_params.h"

namespace velmo::dsp {

struct ResonantLowpassFilter {
    float sample_rate;  // as given
    float cutoff;       // Hz, 20…20,000
    float q;            // 0.5…10
    float g;            // tan(π × f_eff / sr)
    float k;            // 1 / q
    float a;            // 1 / (g² + g × k + 1)
    float ic1 = 0.0f;   // integrator states
    float ic2 = 0.0f;

    // Works with max(sample_rate, 1) as its rate and requires 0.45 × that ≥ 20 Hz (std::invalid_argument).
    // cutoff is clamped to 20…20,000 Hz and applied at most at 0.45 × the rate; q is clamped to 0.5…10.
    ResonantLowpassFilter(float sample_rate, float cutoff, float q);

    // Each clamps as the constructor and recomputes only when a value moved by more than 0.001; a NaN
    // argument keeps the stored value.
    // Thread: the owner's. Real-time safe.
    void set_params(float cutoff, float q);
    void set_resonance(float q);
    void set_cutoff_freq(float cutoff);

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
    void recompute();
};

}  // namespace velmo::dsp
