#include "dsp/state_variable_tpt.h"

#include <cmath>

namespace velmo::dsp {
namespace {

constexpr float kMinQ = 0.5f;
constexpr float kChangeThreshold = 0.001f;

}  // namespace

StateVariableFilterTpt::StateVariableFilterTpt(float rate, float new_cutoff, float new_q)
    : sample_rate(rate),
      cutoff(detail::clamp_or_zero(new_cutoff, 20.0f, 20000.0f)),
      q(std::fmax(new_q, kMinQ)) {
    detail::require_frequency_range(rate, 0.45f, "StateVariableFilterTpt needs 0.45 x sample rate >= 20 Hz");
    recompute(std::fmin(0.45f * sample_rate, cutoff));
}

void StateVariableFilterTpt::set_params(float new_cutoff, float new_q) {
    const float c = detail::clamp_or_zero(detail::or_stored(new_cutoff, cutoff), 20.0f, 0.45f * sample_rate);
    const float r = std::fmax(detail::or_stored(new_q, q), kMinQ);
    if (std::fabs(c - cutoff) <= kChangeThreshold && std::fabs(r - q) <= kChangeThreshold) {
        return;
    }
    cutoff = c;
    q = r;
    recompute(cutoff);
}

void StateVariableFilterTpt::recompute(float effective_cutoff) {
    g = std::tan(detail::kPi * effective_cutoff / sample_rate);
    k = 1.0f / q;
    a = 1.0f / (g * g + g * k + 1.0f);
}

}  // namespace velmo::dsp
