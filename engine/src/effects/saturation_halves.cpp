// The eight-wide lanes are passed by value between always-inlined helpers, for which the compiler warns that
// the calling convention differs without AVX; every such call is inlined into the AVX2 functions below.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "effects/saturation_halves.h"

#include "dsp/numeric.h"
#include "dsp/stereo_oversampler_halves.h"
#include "effects/saturation_pair.h"

namespace velmo::effects {

// Runs a block's interpolation and curve on the front's own copy of the oversampler, then
// decimates the shaped buffer and finishes it on the saturation itself. Filter state carries over
// between blocks, so the back must take them in the order the front shaped them, each with the
// interpolators as they stood right after that block.
bool SaturationFront::splits(const TubeSaturation& saturation) noexcept {
    return pair_pass_available() && saturation.steady_fourfold();
}

SaturationFront::SaturationFront(const TubeSaturation& saturation) noexcept
    : oversampler_(saturation.oversampler_), curve_(saturation.curve()) {}

__attribute__((target("avx2"))) bool SaturationFront::shape(const float* left, const float* right,
                                                            std::size_t frames, dsp::Lanes* shaped) noexcept {
    // Checked before the interpolators advance, so a refused block leaves their state untouched.
    if (!dsp::all_finite(left, frames) || !dsp::all_finite(right, frames)) {
        return false;
    }
    oversampler_.interpolate_fourfold(left, right, frames, shaped);
    // Four samples per frame and side, two of each side per Lanes: 64 frames fill 128 Lanes.
    shape_block_avx2(curve_, shaped, 2 * frames);
    return true;
}

__attribute__((target("avx2"))) bool SaturationBack::finish(TubeSaturation& saturation, float* left,
                                                            float* right, std::size_t frames,
                                                            const dsp::Lanes* shaped,
                                                            const FourfoldInterpolators& after) noexcept {
    // Taken before decimating, while the interpolators too are still those from before this block,
    // so a replay starts from one consistent state.
    const dsp::StereoOversampler before = saturation.oversampler_;
    TubeSaturation::WetChunk wet;
    saturation.oversampler_.decimate_fourfold(shaped, frames, [&wet](std::size_t i, float l, float r) {
        wet.left[i] = l;
        wet.right[i] = r;
    });
    // Must precede the finish: a replay there leaves its own oversampler state, which setting
    // these afterwards would overwrite.
    saturation.oversampler_.set_fourfold_interpolators(after);
    return saturation.finish_steady_chunk(before, left, right, wet, frames);
}

}  // namespace velmo::effects
