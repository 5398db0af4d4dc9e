#pragma once

// The dry/wet blend every effect ends in, and the one rule for samples that are not finite.
//
// Thread: any. Real-time safe (pure function).

#include <cmath>

#include "dsp/numeric.h"

namespace velmo::dsp {

// wet × mix + (1 − mix) × dry. A non-finite dry sample counts as silence; where the blend is not finite (a
// wet path that overflowed or went NaN) the dry sample plays alone, so an effect's fault never reaches the
// output as NaN or infinity.
inline float dry_wet_mix(float dry, float wet, float mix) noexcept {
    const float safe_dry = finite_or_zero(dry);
    const float y = wet * mix + (1.0f - mix) * safe_dry;
    return std::isfinite(y) ? y : safe_dry;
}

}  // namespace velmo::dsp
