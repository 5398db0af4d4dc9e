/*
 * Turns cutoff and q into the coefficients g, k and a that process() reads for each sample. The
 * constructor and set_params() clamp and store the settings before recompute() derives from them,
 * and the single-value setters pass through set_params() with the other stored value. Retuning
 * leaves the integrator states alone, so the filter carries on from its current signal.
 */
#include "dsp/state_variable_tpt.h"

#include <cmath>

namespace velmo::dsp {
namespace {

constexpr float kMinCutoff = 20.0f;
constexpr float kMaxCutoff = 20000.0f;
constexpr float kMinQ = 0.5f;
constexpr float kChangeThreshold = 0.001f;

}  // namespace

template <class Clamping>
StateVariableFilterTpt<Clamping>::StateVariableFilterTpt(float rate, float new_cutoff, float new_q)
    : sample_rate(rate),
      cutoff(detail::clamp_or_zero(new_cutoff, kMinCutoff, kMaxCutoff)),
      q(detail::clamp_or_zero(new_q, kMinQ, Clamping::kMaxQ)) {
    detail::require_frequency_range(rate, 0.45f, "StateVariableFilterTpt needs 0.45 x sample rate >= 20 Hz");
    recompute();
}

template <class Clamping>
void StateVariableFilterTpt<Clamping>::set_params(float new_cutoff, float new_q) {
    const float c = detail::clamp_or_zero(detail::or_stored(new_cutoff, cutoff), kMinCutoff,
                                          Clamping::cutoff_ceiling(sample_rate));
    const float r = detail::clamp_or_zero(detail::or_stored(new_q, q), kMinQ, Clamping::kMaxQ);
    // Measured from the stored values, which a skipped call leaves unchanged, so a slow drift
    // still adds up to a recompute.
    if (std::fabs(c - cutoff) <= kChangeThreshold && std::fabs(r - q) <= kChangeThreshold) {
        return;
    }
    cutoff = c;
    q = r;
    recompute();
}

template <class Clamping>
void StateVariableFilterTpt<Clamping>::set_resonance(float new_q) {
    set_params(cutoff, new_q);
}

template <class Clamping>
void StateVariableFilterTpt<Clamping>::set_cutoff_freq(float new_cutoff) {
    set_params(new_cutoff, q);
}

template <class Clamping>
void StateVariableFilterTpt<Clamping>::recompute() {
    // The stored cutoff is at least 20 Hz and the rate at least 44.4 Hz; only the Nyquist limit remains.
    const float effective = std::fmin(0.45f * sample_rate, cutoff);
    // With cutoff at a quarter of the rate, g is tan(π/4) = 1; q 0.5 then gives k = 2 and a = 1/4.
    g = std::tan(detail::kPi * effective / sample_rate);
    k = 1.0f / q;
    a = 1.0f / (g * g + g * k + 1.0f);
}

// The member bodies are visible only here, so another policy needs its own line.
template struct StateVariableFilterTpt<KnobRangeClamping>;
template struct StateVariableFilterTpt<NyquistClamping>;

}  // namespace velmo::dsp
