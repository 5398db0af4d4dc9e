#pragma once

// StereoOversampler::interpolate_fourfold and decimate_fourfold: the fourfold chain's two halves, for code
// compiled for AVX2, into which all of it is inlined. Each half holds two stages of different rates, which
// share eight lanes: the one that takes a step per frame in the low half, the one that takes two (at the
// oversampled rate between them) in the high half, one frame behind the other. A round of two eight-lane
// steps then advances both, where one stage after the other would wait for three steps a frame; the low
// half's second step is thrown away (its state put back), which costs nothing in eight lanes. Each lane
// runs the arithmetic of process_block in the same order, so the halves give exactly what it gives.
//
// Thread: the owner's (an offline render's stage). Real-time safe.

#include <array>
#include <cstddef>

#include "dsp/lanes.h"
#include "dsp/stereo_oversampler.h"
#include "dsp/stereo_oversampler_pair.h"

namespace velmo::dsp {

namespace detail {

// What a round of two rates gives: the low stage's step, and the high stage's two steps in order.
struct TwoRateRound {
    Lanes low;
    Lanes high_first;
    Lanes high_second;
};

// One round: the low stage takes low_in, the high stage high_first then high_second. A half that has no
// work this round (at either end of a block) is put back as it was.
[[gnu::always_inline]] inline TwoRateRound two_rate_round(const std::array<Wide, 4>& coefficients,
                                                          WideState& state, Lanes low_in, Lanes high_first,
                                                          Lanes high_second, bool low_busy,
                                                          bool high_busy) noexcept {
    const WideState before = state;
    const Wide first = StereoHalfBandPaths::step_with(coefficients, joined(low_in, high_first), state);
    const WideState after_first = state;
    const Wide second = StereoHalfBandPaths::step_with(coefficients, joined(Lanes{}, high_second), state);
    state = halves(low_busy ? after_first : before, high_busy ? state : before);
    return {low_of(first), high_of(first), high_of(second)};
}

[[gnu::always_inline]] inline std::array<Wide, 4> doubled(
    const std::array<Lanes, StereoHalfBandPaths::kSections>& narrow) noexcept {
    static_assert(StereoHalfBandPaths::kSections == 4);
    return {joined(narrow[0], narrow[0]), joined(narrow[1], narrow[1]), joined(narrow[2], narrow[2]),
            joined(narrow[3], narrow[3])};
}

// Round i of the interpolators: low, the first on frame i; high, the second on frame i − 1, whose first
// interpolator output is `between` (then replaced by frame i's).
[[gnu::always_inline]] inline void interpolator_round(const std::array<Wide, 4>& coefficients,
                                                      WideState& state, Lanes& between, const float* left,
                                                      const float* right, Lanes* oversampled, std::size_t i,
                                                      bool low_busy, bool high_busy) noexcept {
    const Lanes in = low_busy ? interpolator_input(left[i], right[i]) : Lanes{};
    const TwoRateRound out =
        two_rate_round(coefficients, state, in, earlier_of(between), later_of(between), low_busy, high_busy);
    if (high_busy) {
        oversampled[2 * i - 2] = out.high_first;
        oversampled[2 * i - 1] = out.high_second;
    }
    between = out.low;
}

// Round i of the decimators: high, the first on frame i; low, the last on frame i − 1, whose first
// decimator output is `between` (then replaced by frame i's).
template <class Sink>
[[gnu::always_inline]] inline void decimator_round(const std::array<Wide, 4>& coefficients, WideState& state,
                                                   Lanes& between, const Lanes* shaped, Sink& sink,
                                                   std::size_t i, bool low_busy, bool high_busy) noexcept {
    const Lanes first = high_busy ? decimator_input(shaped[2 * i]) : Lanes{};
    const Lanes second = high_busy ? decimator_input(shaped[2 * i + 1]) : Lanes{};
    const TwoRateRound out = two_rate_round(coefficients, state, between, first, second, low_busy, high_busy);
    if (low_busy) {
        const StereoFrame y = decimator_output(out.low);
        sink(i - 1, y.left, y.right);
    }
    between = decimator_input_of_pair(out.high_first, out.high_second);
}

}  // namespace detail

[[gnu::always_inline]] inline void StereoOversampler::interpolate_fourfold(const float* left,
                                                                           const float* right,
                                                                           std::size_t frames,
                                                                           Lanes* oversampled) noexcept {
    if (frames == 0) {
        return;
    }
    const std::array<detail::Wide, 4> coefficients = detail::doubled(paths_.coefficients());
    detail::WideState state = detail::joined(x4_.up[0], x4_.up[1]);
    Lanes between{};
    detail::interpolator_round(coefficients, state, between, left, right, oversampled, 0, true, false);
    for (std::size_t i = 1; i < frames; ++i) {
        detail::interpolator_round(coefficients, state, between, left, right, oversampled, i, true, true);
    }
    detail::interpolator_round(coefficients, state, between, left, right, oversampled, frames, false, true);
    detail::split(state, x4_.up[0], x4_.up[1]);
}

template <class Sink>
[[gnu::always_inline]] inline void StereoOversampler::decimate_fourfold(const Lanes* shaped,
                                                                        std::size_t frames,
                                                                        Sink&& sink) noexcept {
    if (frames == 0) {
        return;
    }
    const std::array<detail::Wide, 4> coefficients = detail::doubled(paths_.coefficients());
    detail::WideState state = detail::joined(x4_.down[0], x4_.down[1]);
    Lanes between{};
    detail::decimator_round(coefficients, state, between, shaped, sink, 0, false, true);
    for (std::size_t i = 1; i < frames; ++i) {
        detail::decimator_round(coefficients, state, between, shaped, sink, i, true, true);
    }
    detail::decimator_round(coefficients, state, between, shaped, sink, frames, true, false);
    detail::split(state, x4_.down[0], x4_.down[1]);
}

}  // namespace velmo::dsp
