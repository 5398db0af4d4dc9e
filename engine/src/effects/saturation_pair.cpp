// The eight-wide lanes are passed by value between always-inlined helpers, for which the compiler warns that
// the calling convention differs without AVX; every such call is inlined into the AVX2 function below.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "effects/saturation_pair.h"

#include "dsp/cpu_features.h"
#include "dsp/stereo_oversampler_pair.h"

namespace velmo::effects {

namespace {

// Chosen during static initialisation, so the render thread never pays for (or waits on) the question.
const bool avx2 = dsp::avx2_available();

}  // namespace

bool pair_pass_available() noexcept {
    return avx2;
}

__attribute__((target("avx2"))) void shape_pair_fourfold(dsp::StereoOversampler& a, const PairCurve& curve_a,
                                                         const float* a_left, const float* a_right,
                                                         dsp::StereoOversampler& b, const PairCurve& curve_b,
                                                         const float* b_left, const float* b_right,
                                                         dsp::Lanes* shaped, std::size_t frames) noexcept {
    dsp::StereoOversampler::process_block_pair(
        a, a_left, a_right, b, b_left, b_right, frames,
        [&curve_a, &curve_b](dsp::Lanes8* samples, std::size_t count) {
            shape_two_pairs_avx2(curve_a, curve_b, samples, count);
        },
        [shaped](std::size_t i, float left, float right) {
            shaped[i][0] = left;
            shaped[i][1] = right;
        },
        [shaped](std::size_t i, float left, float right) {
            shaped[i][2] = left;
            shaped[i][3] = right;
        });
}

__attribute__((target("avx2"))) void shape_fourfold_staggered(dsp::StereoOversampler& oversampler,
                                                              const PairCurve& curve, const float* left,
                                                              const float* right, float* wet_left,
                                                              float* wet_right, std::size_t frames) noexcept {
    oversampler.process_block_staggered(
        left, right, frames,
        [&curve](dsp::Lanes* samples, std::size_t count) { shape_block_avx2(curve, samples, count); },
        [wet_left, wet_right](std::size_t i, float shaped_left, float shaped_right) {
            wet_left[i] = shaped_left;
            wet_right[i] = shaped_right;
        });
}

}  // namespace velmo::effects
