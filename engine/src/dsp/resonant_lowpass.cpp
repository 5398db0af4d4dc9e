/*
 * Turns a cutoff and a Q into the coefficients g, k and a that process() reads for each sample.
 * The constructor and the setters bring their arguments into range, then call recompute(); the
 * setters skip it when nothing moved noticeably, which saves a tangent. Retuning leaves the
 * integrator states alone, so the filter carries on from its present state.
 */
#include "dsp/resonant_lowpass.h"

#include <cmath>

namespace velmo::dsp {
namespace {

constexpr float kMinCutoff = 20.0f;
constexpr float kMaxCutoff = 20000.0f;
constexpr float kMinQ = 0.5f;
constexpr float kMaxQ = 10.0f;
constexpr float kChangeThreshold = 0.001f;

}  // namespace

ResonantLowpassFilter::ResonantLowpassFilter(float rate, float new_cutoff, float new_q)
    : sample_rate(rate),
      cutoff(detail::clamp_or_zero(new_cutoff, kMinCutoff, kMaxCutoff)),
      q(detail::clamp_or_zero(new_q, kMinQ, kMaxQ)) {
    detail::require_frequency_range(std::fmax(rate, 1.0f), 0.45f,
                                    "ResonantLowpassFilter needs 0.45 x sample rate >= 20 Hz");
    recompute();
}

void ResonantLowpassFilter::set_params(float new_cutoff, float new_q) {
    const float c = detail::clamp_or_zero(detail::or_stored(new_cutoff, cutoff), kMinCutoff, kMaxCutoff);
    const float r = detail::clamp_or_zero(detail::or_stored(new_q, q), kMinQ, kMaxQ);
    // The comparison is with the last applied values, which a skip leaves untouched, so a slow
    // sweep in tiny steps still takes effect once their sum passes the threshold.
    if (std::fabs(c - cutoff) <= kChangeThreshold && std::fabs(r - q) <= kChangeThreshold) {
        return;
    }
    cutoff = c;
    q = r;
    recompute();
}

void ResonantLowpassFilter::set_resonance(float new_q) {
    const float r = detail::clamp_or_zero(detail::or_stored(new_q, q), kMinQ, kMaxQ);
    if (std::fabs(r - q) > kChangeThreshold) {
        q = r;
        recompute();
    }
}

void ResonantLowpassFilter::set_cutoff_freq(float new_cutoff) {
    const float c = detail::clamp_or_zero(detail::or_stored(new_cutoff, cutoff), kMinCutoff, kMaxCutoff);
    if (std::fabs(c - cutoff) > kChangeThreshold) {
        cutoff = c;
        recompute();
    }
}

void ResonantLowpassFilter::recompute() {
    const float rate = std::fmax(sample_rate, 1.0f);
    // Keeps tan() away from its pole at Nyquist.
    const float effective = std::fmin(0.45f * rate, std::fmax(cutoff, kMinCutoff));
    const float quality = std::fmin(std::fmax(q, kMinQ), kMaxQ);
    // At a rate of 48,000 and a cutoff of 12,000, g is tan(π/4) = 1; with q 0.5, k is 2 and a is
    // 1/4.
    g = std::tan(detail::kPi * effective / rate);
    k = 1.0f / quality;
    a = 1.0f / (g * g + g * k + 1.0f);
}

}  // namespace velmo::dsp
