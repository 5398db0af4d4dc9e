#include "effects/delay_filter.h"

namespace velmo::effects::delay {

namespace {

// Couples the two stages so the echoes get a gentle peak near the cutoff.
constexpr double kResonance = 0.3;
constexpr double kTwoPi = 6.28318530717958647692;

}  // namespace

void FeedbackFilter::retune(float cutoff, float sample_rate) noexcept {
    // Each stage moves a of the way towards its input per sample; the first stage's input is the echo plus
    // the resonance times the difference of the stages:
    //   stage1' = stage1 + a (echo + r (stage1 − stage2) − stage1)
    //   stage2' = stage2 + a (stage1' − stage2)
    // Multiplied out in double, so the float coefficients carry one rounding each.
    const double a = 1.0 - std::exp(-kTwoPi * cutoff / sample_rate);
    const double keep = 1.0 - a;
    const double from1 = keep + a * kResonance;
    const double from2 = -a * kResonance;
    to1_from1_ = static_cast<float>(from1);
    to1_from2_ = static_cast<float>(from2);
    to1_from_input_ = static_cast<float>(a);
    to2_from1_ = static_cast<float>(a * from1);
    to2_from2_ = static_cast<float>(keep + a * from2);
    to2_from_input_ = static_cast<float>(a * a);
}

}  // namespace velmo::effects::delay
