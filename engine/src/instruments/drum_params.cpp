/*
 * Computes the pink filter's rate-dependent poles and gains once, at construction.
 */
#include "instruments/drum_params.h"

#include <algorithm>

namespace velmo::instruments {

PinkFilter::PinkFilter(float sample_rate, const std::array<float, 3>& reference_power) {
    // At 88,200 Hz k is 0.5: each pole becomes its square root, so two samples decay as much as
    // one at 44,100.
    const float k = 44100.0f / std::max(sample_rate, 1.0f);
    p0_ = std::pow(0.99765f, k);
    p1_ = std::pow(0.963f, k);
    p2_ = std::pow(0.57f, k);
    g0_ = 0.099046f * std::sqrt((1.0f - p0_ * p0_) / reference_power[0]);
    g1_ = 0.2965164f * std::sqrt((1.0f - p1_ * p1_) / reference_power[1]);
    g2_ = 1.0526913f * std::sqrt((1.0f - p2_ * p2_) / reference_power[2]);
}

}  // namespace velmo::instruments
