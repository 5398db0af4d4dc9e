/*
 * Deals the flat half-band design out into section-by-path pairs and starts both paths from
 * silence.
 */
#include "dsp/oversampler.h"

namespace velmo::dsp {

// Each section takes two consecutive entries, so four sections use exactly eight.
static_assert(kOversamplerCoefficientCount == 2 * HalfBandPaths::kSections);

HalfBandPaths::HalfBandPaths() {
    const auto& design = oversampler_coefficients();
    for (int s = 0; s < kSections; ++s) {
        coefficients_[s][0] = design[2 * s];
        coefficients_[s][1] = design[2 * s + 1];
    }
    clear();
}

void HalfBandPaths::clear() noexcept {
    previous_input_ = {0.0f, 0.0f};
    for (auto& section : outputs_) {
        section = {0.0f, 0.0f};
    }
}

}  // namespace velmo::dsp
