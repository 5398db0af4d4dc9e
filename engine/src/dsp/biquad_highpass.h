#pragma once

// Second-order high-pass, direct form I.

#include "dsp/filter_params.h"

namespace velmo::dsp::biquad_highpass {

struct BiquadHighpass {
    float sample_rate;
    // Normalised coefficients (a0 = 1).
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    // Previous inputs and outputs.
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
    // Parameters last applied, recorded by the owner.
    float frequency = 1000.0f;
    float q = 1.0f;

    // Coefficients for min(1,000 Hz, 0.475 × sample_rate) and Q 1. Throws std::invalid_argument unless
    // 0.475 × sample_rate ≥ 20 Hz.
    explicit BiquadHighpass(float sample_rate);

    // Writes the coefficients only; frequency clamped to 20 Hz…0.475 × sample_rate, q to 0.1…100.
    // Thread: the owner's. Real-time safe.
    void calculate_coefficients(float frequency, float q);

    // Thread: the owner's (render) thread. Real-time safe.
    float process(float x) {
        // A NaN or infinite sample would stay in the state for ever: it counts as silence.
        x = dsp::finite_or_zero(x);
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // Clears the input and output history.
    void reset() { x1 = x2 = y1 = y2 = 0.0f; }
};

}  // namespace velmo::dsp::biquad_highpass
