#pragma once

// Two tube saturations' fourfold oversampling and shaping at once: their stereo oversamplers run side by
// side in eight AVX2 lanes (StereoOversampler::process_block_pair), each shaped by its own curve, so a pair
// costs about what one alone costs and each gets exactly the samples it gets alone. One saturation alone
// fills the eight lanes with its own stages, staggered by runs.
//
// Thread: render. Real-time safe. Only callable where pair_pass_available().

#include <cstddef>

#include "dsp/lanes.h"
#include "dsp/stereo_oversampler.h"
#include "effects/saturation_curve.h"

namespace velmo::effects {

// Whether the processor has AVX2 (decided once, at load time).
bool pair_pass_available() noexcept;

// For each of a and b: `frames` (at most StereoOversampler::kMaxBlockFrames) frames of its left and right
// through its oversampler at fourfold oversampling with its curve, exactly as StereoOversampler::
// process_block(4, …) with shape_block would give them; the shaped frames side by side, shaped[i] holding
// frame i of a's left, a's right, b's left and b's right, as the next steps take them in lanes.
void shape_pair_fourfold(dsp::StereoOversampler& a, const PairCurve& curve_a, const float* a_left,
                         const float* a_right, dsp::StereoOversampler& b, const PairCurve& curve_b,
                         const float* b_left, const float* b_right, dsp::Lanes* shaped,
                         std::size_t frames) noexcept;

// One saturation's `frames` frames (a multiple of StereoOversampler::kStaggerFrames, at most
// kMaxBlockFrames) of left and right through its oversampler at fourfold oversampling with its curve, the
// shaped frames into wet_left and wet_right, exactly as StereoOversampler::process_block(4, …) with
// shape_block would give them, the stages staggered in eight lanes (StereoOversampler::
// process_block_staggered).
void shape_fourfold_staggered(dsp::StereoOversampler& oversampler, const PairCurve& curve, const float* left,
                              const float* right, float* wet_left, float* wet_right,
                              std::size_t frames) noexcept;

}  // namespace velmo::effects
