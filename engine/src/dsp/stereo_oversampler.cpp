#include "dsp/stereo_oversampler.h"

#include <cstring>

namespace velmo::dsp {

namespace {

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
        const float path1 = design[2 * s + 1];
        coefficients_[s] = Lanes{path0, path1, path0, path1};
    }
}

Lanes StereoHalfBandPaths::step_lanes(Lanes in, State& state, LaneMask active) const noexcept {
    State advanced = state;
    const Lanes out = step(in, advanced);
    state = blend(active, advanced, state);
    return out;
}

void StereoHalfBandPaths::clear(State& state, LaneMask which) noexcept {
    state = blend(which, State{}, state);
}

void StereoOversampler::take_up(const PairStates& reached, PairHalf half) noexcept {
    // Each Lanes8 lies in memory as its low half, then its high half.
    const std::size_t offset = half == PairHalf::low ? 0 : 4;
    const auto half_of = [offset](const Lanes8& wide) {
        Lanes lanes;
        std::memcpy(&lanes, reinterpret_cast<const float*>(&wide) + offset, sizeof(lanes));
        return lanes;
    };
    const std::array<StereoHalfBandPaths::State*, 4> stages{&x4_.up[0], &x4_.up[1], &x4_.down[1],
                                                            &x4_.down[0]};
    for (std::size_t stage = 0; stage < stages.size(); ++stage) {
        const Lanes8* const lanes = reached.lanes.data() + stage * PairStates::kPerStage;
        stages[stage]->previous_input = half_of(lanes[0]);
        for (int s = 0; s < StereoHalfBandPaths::kSections; ++s) {
            stages[stage]->outputs[s] = half_of(lanes[1 + s]);
        }
    }
}

void StereoOversampler::clear(Side side) noexcept {
    const LaneMask which = lanes_of(side);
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
