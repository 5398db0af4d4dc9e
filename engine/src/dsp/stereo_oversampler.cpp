/*
 * Sets up the stage coefficients and handles filter state one side at a time. Masked steps and
 * clears both prepare a full four-lane state, then blend() keeps the old bits outside the mask, so
 * the other channel is undisturbed.
 */
#include "dsp/stereo_oversampler.h"

namespace velmo::dsp {

namespace {

// Selects bit by bit, so each mask lane must be all ones (-1) or all zeros; the casts keep the
// floats' bits.
Lanes blend(LaneMask active, Lanes chosen, Lanes kept) noexcept {
    return reinterpret_cast<Lanes>((reinterpret_cast<LaneMask>(chosen) & active) |
                                   (reinterpret_cast<LaneMask>(kept) & ~active));
}

StereoHalfBandPaths::State blend(LaneMask active, const StereoHalfBandPaths::State& chosen,
                                 const StereoHalfBandPaths::State& kept) noexcept {
    StereoHalfBandPaths::State result;
    result.previous_input = blend(active, chosen.previous_input, kept.previous_input);
    for (int s = 0; s < StereoHalfBandPaths::kSections; ++s) {
        result.outputs[s] = blend(active, chosen.outputs[s], kept.outputs[s]);
    }
    return result;
}

}  // namespace

StereoHalfBandPaths::StereoHalfBandPaths() {
    const auto& design = oversampler_coefficients();
    for (int s = 0; s < kSections; ++s) {
        const float path0 = design[2 * s];
        // Design entries alternate between the paths: section 1 takes entries 2 and 3.
        const float path1 = design[2 * s + 1];
        coefficients_[s] = Lanes{path0, path1, path0, path1};
    }
}

Lanes StereoHalfBandPaths::step_lanes(Lanes in, State& state, LaneMask active) const noexcept {
    // Steps a copy, because the idle lanes still need the old state afterwards.
    State advanced = state;
    const Lanes out = step(in, advanced);
    state = blend(active, advanced, state);
    return out;
}

void StereoHalfBandPaths::clear(State& state, LaneMask which) noexcept {
    state = blend(which, State{}, state);
}

void StereoOversampler::clear(Side side) noexcept {
    const LaneMask which = lanes_of(side);
    // Covers both chains whatever the mode in use, so a later switch meets no old signal.
    for (StereoHalfBandPaths::State* state :
         {&x2_.up[0], &x2_.down[0], &x4_.up[0], &x4_.up[1], &x4_.down[0], &x4_.down[1]}) {
        StereoHalfBandPaths::clear(*state, which);
    }
}

void StereoOversampler::clear() noexcept {
    clear(Side::left);
    clear(Side::right);
}

}  // namespace velmo::dsp
