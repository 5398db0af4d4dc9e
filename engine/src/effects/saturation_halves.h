#pragma once

// A tube saturation's steady block path cut in two halves, for an offline render that runs them on two
// threads one block apart: the front runs a block's interpolators and curve on a copy of the saturation's
// interpolators, the back its decimators, DC blockers and mix on the saturation itself. The front's curve
// is bounded, so only the interpolators can overflow; the back sees that where the block path sees it (its
// wet output goes non-finite) and replays the block frame by frame from the state before it, exactly as
// the block path does. Together, on each block the front shaped, they give exactly what process_block
// gives.
//
// Thread: the front's and the back's each their own (offline stages); the saturation is touched only by
// the back while a front runs. Real-time safe. Only for processors where pair_pass_available().

#include <cstddef>

#include "dsp/lanes.h"
#include "dsp/stereo_oversampler.h"
#include "effects/saturation.h"
#include "effects/saturation_curve.h"

namespace velmo::effects {

using FourfoldInterpolators = dsp::StereoOversampler::FourfoldInterpolators;

class SaturationFront {
public:
    // Whether the saturation's blocks go the steady way at fourfold oversampling, wet on both sides, with
    // nothing for process_block to change but the samples and filter states, on a processor with AVX2:
    // the way the halves split. It stays so while nothing sets the saturation. Thread: its owner's.
    static bool splits(const TubeSaturation& saturation) noexcept;

    // The saturation's interpolators and curve as they stand, where splits(saturation).
    explicit SaturationFront(const TubeSaturation& saturation) noexcept;

    // A block's front half (at most StereoOversampler::kMaxBlockFrames frames): its 2 × frames shaped
    // oversampled samples into `shaped`. False, with nothing done, when an input sample is not finite,
    // which the block path takes frame by frame.
    bool shape(const float* left, const float* right, std::size_t frames, dsp::Lanes* shaped) noexcept;

    // The interpolators after the last block shaped.
    const FourfoldInterpolators& interpolators() const noexcept {
        return oversampler_.fourfold_interpolators();
    }

private:
    // Only its interpolators run.
    dsp::StereoOversampler oversampler_;
    PairCurve curve_;
};

class SaturationBack {
public:
    // The back half of a block that the front shaped into `shaped`, in place in left and right, the
    // saturation's interpolators then set to `after`, where the front left them. False when the block's
    // wet path went non-finite: it was replayed frame by frame as process_block replays it, and from the
    // next block on only process_block gives what the saturation gives.
    static bool finish(TubeSaturation& saturation, float* left, float* right, std::size_t frames,
                       const dsp::Lanes* shaped, const FourfoldInterpolators& after) noexcept;
};

}  // namespace velmo::effects
