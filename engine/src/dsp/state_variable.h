#pragma once

// Classic two-integrator (Chamberlin) state-variable filter, run twice per sample for stability at high
// cutoffs. One pass gives low-pass, band-pass, high-pass and notch outputs at once.

#include "dsp/filter_params.h"

namespace velmo::dsp {

struct StateVariableOutputs {
    float low;
    float band;
    float high;
    float notch;  // low + high
};

struct StateVariableFilter {
    float sample_rate;
    float cutoff;  // Hz, 20…20,000
    float q;       // at least 0.5
    float low = 0.0f;
    float band = 0.0f;
    // 2 sin(π × min(cutoff / sample_rate, 0.45)), kept inside the structure's stability region for the
    // current damping.
    float f_coefficient;
    float damping;  // 1 / q

    // Throws std::invalid_argument for a sample rate that is not finite and positive.
    StateVariableFilter(float sample_rate, float cutoff, float q);

    // cutoff clamped to 20…20,000 Hz, q raised to at least 0.5; always recomputes both coefficients. A NaN
    // argument keeps the stored value.
    // Thread: the owner's. Real-time safe.
    void set_params(float cutoff, float q);

    // Recomputes only when the clamped cutoff moved by more than 0.001 Hz.
    // Thread: the owner's. Real-time safe.
    void set_cutoff_freq(float cutoff);

    // Thread: the owner's (render) thread. Real-time safe.
    StateVariableOutputs process(float x) {
        // A NaN or infinite sample would stay in the state for ever: it counts as silence.
        x = dsp::finite_or_zero(x);
        float high = 0.0f;
        for (int pass = 0; pass < 2; ++pass) {
            low += f_coefficient * band;
            high = x - low - damping * band;
            band += f_coefficient * high;
        }
        return {low, band, high, low + high};
    }

    void reset() { low = band = 0.0f; }

private:
    void recompute();
};

}  // namespace velmo::dsp
