#pragma once

// Five band-pass modes in parallel, tuned like the partials of a drum membrane, summed through tanh. A slow
// follower of the output level tells the owner when the ringing has died away.

#include <array>

#include "dsp/biquad.h"

namespace velmo::dsp {

// One mode in raw units: gain and q are scaled by the resonator's gain_scale and q_scale when applied.
struct ModeParams {
    float gain;
    float frequency;  // Hz
    float q;
};

using ModeSet = std::array<ModeParams, 5>;

inline constexpr ModeSet kDefaultModes{{
    {275.0f, 165.0f, 376.0f},
    {220.0f, 228.0f, 205.0f},
    {79.0f, 294.0f, 143.0f},
    {65.0f, 320.0f, 129.0f},
    {57.0f, 326.0f, 141.0f},
}};

class MembraneResonator {
public:
    std::array<BiquadBandpass, 5> modes;
    ModeSet mode_params;
    float q_scale = 0.01f;       // 0.001…1
    float gain_scale = 0.0031f;  // 0.0001…0.1
    float level = 0.0f;          // slow follower of |output|

    // The default modes. Throws std::invalid_argument unless 0.475 × sample_rate ≥ 20 Hz.
    explicit MembraneResonator(float sample_rate);
    // The given modes (gain, frequency, q). Same requirement on the sample rate.
    MembraneResonator(const ModeSet& params, float sample_rate);

    // Each stores, then updates the coefficients.
    // Thread: the owner's. Real-time safe.
    void set_filter_params(const ModeSet& params);
    void set_q_scale(float scale);     // clamped to 0.001…1
    void set_gain_scale(float scale);  // clamped to 0.0001…0.1

    // Recomputes a mode only when its applied frequency moved by 0.01 Hz or more, or its applied q or gain by
    // 0.001 or more, so owners may call it every sample while a parameter glides.
    // Thread: the owner's. Real-time safe.
    void update_coefficients();

    // Thread: the owner's (render) thread. Real-time safe.
    float process(float x);

    // Silences the modes' states and the level follower.
    void reset();
};

}  // namespace velmo::dsp
