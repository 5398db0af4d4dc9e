#include "dsp/stereo_oversampler.h"

namespace velmo::dsp::oversampler {

StereoHalfBandPaths::StereoHalfBandPaths() {
    const auto& design = halfband_design::oversampler_coefficients();
    for (int s = 0; s < kSections; ++s) {
        const float path0 = design[2 * s];
        const float path1 = design[2 * s + 1];
        coefficients_[s] = Lanes{path0, path1, path0, path1};
    }
}

void StereoHalfBandPaths::clear(LaneMask which) noexcept {
    const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
    previous_input_ = blend(which, zero, previous_input_);
    for (Lanes& output : outputs_) {
        output = blend(which, zero, output);
    }
}

void StereoOversampler::clear(Side side) noexcept {
    const LaneMask which = lanes_of(side);
    for (StereoHalfBandPaths* paths : {&x2_up_.paths, &x2_down_.paths, &x4_up1_.paths, &x4_up2_.paths,
                                       &x4_down2_.paths, &x4_down1_.paths}) {
        paths->clear(which);
    }
}

void StereoOversampler::clear() noexcept {
    clear(Side::left);
    clear(Side::right);
}

}  // namespace velmo::dsp::oversampler
