#include "dsp/state_variable.h"

#include <cmath>
#include <stdexcept>

namespace velmo::dsp {
namespace {

// Fraction of the stability limit the frequency coefficient may use; near the limit a pole sits close to
// z = −1 and the filter rings at Nyquist almost for ever.
constexpr float kStabilityMargin = 0.99f;

}  // namespace

StateVariableFilter::StateVariableFilter(float rate, float new_cutoff, float new_q)
    : sample_rate(rate),
      cutoff(detail::clamp_or_zero(new_cutoff, 20.0f, 20000.0f)),
      q(std::fmax(new_q, 0.5f)) {
    if (!std::isfinite(rate) || rate <= 0.0f) {
        throw std::invalid_argument("StateVariableFilter needs a finite, positive sample rate");
    }
    recompute();
}

void StateVariableFilter::set_params(float new_cutoff, float new_q) {
    cutoff = detail::clamp_or_zero(detail::or_stored(new_cutoff, cutoff), 20.0f, 20000.0f);
    q = std::fmax(detail::or_stored(new_q, q), 0.5f);
    recompute();
}

void StateVariableFilter::set_cutoff_freq(float new_cutoff) {
    const float clamped = detail::clamp_or_zero(detail::or_stored(new_cutoff, cutoff), 20.0f, 20000.0f);
    if (std::fabs(clamped - cutoff) > 0.001f) {
        cutoff = clamped;
        recompute();
    }
}

void StateVariableFilter::recompute() {
    damping = 1.0f / q;
    const float nominal = 2.0f * std::sin(detail::kPi * std::fmin(cutoff / sample_rate, 0.45f));
    // One pass maps (low, band) through a matrix with determinant 1 − f·d and trace 2 − f² − f·d; it is
    // stable only while f² + 2·f·d < 4 (and f·d < 2, which follows for d ≤ 2). High cutoffs at low Q break
    // that (20 kHz at Q 0.5 explodes within a few samples), so the coefficient stays below 99 % of the
    // limit √(d² + 4) − d. Settings inside that margin, every snare preset among them, are unchanged.
    const float stable_limit = std::sqrt(damping * damping + 4.0f) - damping;
    f_coefficient = std::fmin(nominal, kStabilityMargin * stable_limit);
}

}  // namespace velmo::dsp
