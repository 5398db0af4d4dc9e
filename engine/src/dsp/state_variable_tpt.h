#pragma once

// Resonant low-pass on the trapezoidal (topology-preserving) state-variable structure: unity gain at DC, no
// cramping near Nyquist, and safe to retune every sample. Its owners differ only in how they limit the
// settings they store, so that limit is a policy:
// - KnobRangeClamping: cutoff stored within 20…20,000 Hz, q within 0.5…10 (sounds whose knobs name a range);
// - NyquistClamping: the setter stores cutoff within 20 Hz…0.45 × the rate, q at least 0.5 (the synths, which
//   read the stored cutoff back as the one that sounds).
// Either way the cutoff applied is at most 0.45 × the rate, which keeps tan() away from its pole at Nyquist.

#include <limits>

#include "dsp/filter_params.h"

namespace velmo::dsp {

struct KnobRangeClamping {
    static float cutoff_ceiling(float /*sample_rate*/) { return 20000.0f; }
    static constexpr float kMaxQ = 10.0f;
};

struct NyquistClamping {
    static float cutoff_ceiling(float sample_rate) { return 0.45f * sample_rate; }
    static constexpr float kMaxQ = std::numeric_limits<float>::infinity();
};

template <class Clamping>
struct StateVariableFilterTpt {
    float sample_rate;  // as given
    float cutoff;       // Hz, stored as clamped
    float q;            // 0.5…Clamping::kMaxQ
    float g;            // tan(π × f_eff / sr)
    float k;            // 1 / q
    float a;            // 1 / (g² + g × k + 1)
    float ic1 = 0.0f;   // integrator states
    float ic2 = 0.0f;

    // Requires 0.45 × sample_rate ≥ 20 Hz (std::invalid_argument). cutoff is clamped to 20…20,000 Hz and
    // stored so, applied at most at 0.45 × sample_rate; q is clamped to 0.5…Clamping::kMaxQ.
    StateVariableFilterTpt(float sample_rate, float cutoff, float q);

    // Each clamps cutoff to 20 Hz…Clamping::cutoff_ceiling(sample_rate) and q to 0.5…Clamping::kMaxQ, and
    // recomputes only when a value moved by more than 0.001; a NaN argument keeps the stored value.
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

extern template struct StateVariableFilterTpt<KnobRangeClamping>;
extern template struct StateVariableFilterTpt<NyquistClamping>;

}  // namespace velmo::dsp
