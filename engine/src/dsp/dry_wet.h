#pragma once

// The dry/wet blend every effect ends in, and the one rule for samples that are not finite. For one sample
// (float) or lane by lane (Lanes, Lanes8), with the same operations in the same order either way.
//
// Thread: any. Real-time safe (pure functions).

#include <cmath>
#include <limits>
#include <type_traits>

#include "dsp/lanes.h"

namespace velmo::dsp {

// True where the sample is finite: a bool for a float, a lane mask for lanes.
inline bool finite_sample(float x) noexcept {
    return std::isfinite(x);
}

template <FloatLanes V>
[[gnu::always_inline]] inline MaskOf<V> finite_sample(V x) noexcept {
    return lanes_abs(x) <= std::numeric_limits<float>::max();
}

// wet × mix + (1 − mix) × dry. A non-finite dry sample counts as silence; where the blend is not finite (a
// wet path that overflowed or went NaN) the dry sample plays alone, so an effect's fault never reaches the
// output as NaN or infinity. Kernels that must also reset on a broken wet path test the wet value first.
// The mix is one for every lane (a float) or each lane's own (lanes like the samples').
template <class T, class Mix>
requires std::is_same_v<Mix, float> || std::is_same_v<Mix, T>
[[gnu::always_inline]] inline T dry_wet_mix(T dry, T wet, Mix mix) noexcept {
    const T safe_dry = finite_sample(dry) ? dry : T{};
    const T y = wet * mix + (1.0f - mix) * safe_dry;
    return finite_sample(y) ? y : safe_dry;
}

}  // namespace velmo::dsp
