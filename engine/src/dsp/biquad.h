#pragma once

// Second-order filter section, direct form I, with its response kinds: a band-pass with constant skirt gain
// (peak gain Q × gain) and a high-pass (gain Q at the corner, 12 dB per octave below it). Both share the
// state, the per-sample step and the clamps; only the coefficient formulas differ.
//
// Threads: a plain value owned by one voice; every call runs on the owner's thread (the render thread while
// it sounds).

#include "dsp/filter_params.h"

namespace velmo::dsp {

enum class BiquadResponse { band_pass, high_pass };

template <BiquadResponse Response>
struct Biquad {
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

    // Coefficients for min(1,000 Hz, 0.475 × sample_rate), Q 1 (and gain 1). Throws std::invalid_argument
    // unless 0.475 × sample_rate ≥ 20 Hz.
    explicit Biquad(float sample_rate);

    // Writes the coefficients only. frequency is clamped to 20 Hz…0.475 × sample_rate (keeping the formulas
    // away from Nyquist), q to 0.1…100; the band-pass's gain is applied unclamped (a non-finite gain counts
    // as 0). Thread: the owner's. Real-time safe.
    void calculate_coefficients(float frequency, float q,
                                float gain) requires(Response == BiquadResponse::band_pass);
    void calculate_coefficients(float frequency, float q) requires(Response == BiquadResponse::high_pass);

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

// The band-pass also records the gain its owner last applied.
struct BiquadBandpass : Biquad<BiquadResponse::band_pass> {
    using Biquad::Biquad;
    float gain = 1.0f;
};
using BiquadHighpass = Biquad<BiquadResponse::high_pass>;

extern template struct Biquad<BiquadResponse::band_pass>;
extern template struct Biquad<BiquadResponse::high_pass>;

}  // namespace velmo::dsp
