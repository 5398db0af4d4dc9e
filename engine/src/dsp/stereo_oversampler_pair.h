#pragma once

// StereoOversampler::process_block_pair: two stereo oversamplers' fourfold blocks side by side in eight
// lanes, for code compiled for AVX2, into which all of it is inlined. Each lane runs the arithmetic of
// process_block in the same order, so each oversampler gives exactly what it gives alone.
//
// Thread: the owners' (normally the render thread). Real-time safe.

#include <array>
#include <cstddef>

#include "dsp/lanes.h"
#include "dsp/stereo_oversampler.h"

namespace velmo::dsp {

namespace detail {

using Wide = dsp::Lanes8;
using WideState = StereoHalfBandPaths::BasicState<Wide>;

[[gnu::always_inline]] inline Wide joined(Lanes low, Lanes high) noexcept {
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}
// detail::decimator_input of each half.
[[gnu::always_inline]] inline Wide decimator_input(Wide shaped) noexcept {
    return __builtin_shufflevector(shaped, shaped, 1, 0, 3, 2, 5, 4, 7, 6);
}
[[gnu::always_inline]] inline Lanes low_of(Wide v) noexcept {
    return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline Lanes high_of(Wide v) noexcept {
    return __builtin_shufflevector(v, v, 4, 5, 6, 7);
}
[[gnu::always_inline]] inline WideState joined(const StereoHalfBandPaths::State& low,
                                               const StereoHalfBandPaths::State& high) noexcept {
    WideState state;
    state.previous_input = joined(low.previous_input, high.previous_input);
    for (int s = 0; s < StereoHalfBandPaths::kSections; ++s) {
        state.outputs[s] = joined(low.outputs[s], high.outputs[s]);
    }
    return state;
}
[[gnu::always_inline]] inline void split(const WideState& state, StereoHalfBandPaths::State& low,
                                         StereoHalfBandPaths::State& high) noexcept {
    low.previous_input = low_of(state.previous_input);
    high.previous_input = high_of(state.previous_input);
    for (int s = 0; s < StereoHalfBandPaths::kSections; ++s) {
        low.outputs[s] = low_of(state.outputs[s]);
        high.outputs[s] = high_of(state.outputs[s]);
    }
}

// The low half of `low` and the high half of `high`.
[[gnu::always_inline]] inline Wide halves(Wide low, Wide high) noexcept {
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 12, 13, 14, 15);
}
[[gnu::always_inline]] inline WideState halves(const WideState& low, const WideState& high) noexcept {
    WideState state;
    state.previous_input = halves(low.previous_input, high.previous_input);
    for (int s = 0; s < StereoHalfBandPaths::kSections; ++s) {
        state.outputs[s] = halves(low.outputs[s], high.outputs[s]);
    }
    return state;
}
// `state` after a loop in which only the halves marked busy had real work: an idle half (fed zeros) is put
// back as it was `before`.
[[gnu::always_inline]] inline WideState keep_idle(const WideState& state, const WideState& before,
                                                  bool low_busy, bool high_busy) noexcept {
    return halves(low_busy ? state : before, high_busy ? state : before);
}

}  // namespace detail

template <class Shape, class SinkA, class SinkB>
[[gnu::always_inline]] inline void StereoOversampler::process_block_pair(
    StereoOversampler& a, const float* a_left, const float* a_right, StereoOversampler& b,
    const float* b_left, const float* b_right, std::size_t frames, Shape&& shape, SinkA&& sink_a,
    SinkB&& sink_b) noexcept {
    using detail::joined;
    using detail::Wide;
    using detail::WideState;
    // Every stage has the same design, so a's coefficients serve both halves.
    const std::array<Lanes, StereoHalfBandPaths::kSections>& narrow = a.paths_.coefficients();
    std::array<Wide, StereoHalfBandPaths::kSections> coefficients;
    for (int s = 0; s < StereoHalfBandPaths::kSections; ++s) {
        coefficients[s] = joined(narrow[s], narrow[s]);
    }
    // One loop per stage, as process_block runs them.
    std::array<Wide, kMaxBlockFrames> between;
    WideState up0 = joined(a.x4_.up[0], b.x4_.up[0]);
    for (std::size_t i = 0; i < frames; ++i) {
        between[i] = StereoHalfBandPaths::step_with(
            coefficients,
            Wide{a_left[i], a_left[i], a_right[i], a_right[i], b_left[i], b_left[i], b_right[i], b_right[i]},
            up0);
    }
    // Both halves' oversampled samples stay side by side, as the stages give and take them.
    std::array<Wide, 2 * kMaxBlockFrames> oversampled;
    WideState up1 = joined(a.x4_.up[1], b.x4_.up[1]);
    for (std::size_t i = 0; i < frames; ++i) {
        const Wide u = between[i];
        const Wide earlier = StereoHalfBandPaths::step_with(
            coefficients, __builtin_shufflevector(u, u, 0, 0, 2, 2, 4, 4, 6, 6), up1);
        const Wide later = StereoHalfBandPaths::step_with(
            coefficients, __builtin_shufflevector(u, u, 1, 1, 3, 3, 5, 5, 7, 7), up1);
        oversampled[2 * i] = earlier;
        oversampled[2 * i + 1] = later;
    }
    shape(oversampled.data(), 2 * frames);
    WideState down1 = joined(a.x4_.down[1], b.x4_.down[1]);
    for (std::size_t i = 0; i < frames; ++i) {
        const Wide b0 =
            StereoHalfBandPaths::step_with(coefficients, detail::decimator_input(oversampled[2 * i]), down1);
        const Wide b1 = StereoHalfBandPaths::step_with(
            coefficients, detail::decimator_input(oversampled[2 * i + 1]), down1);
        // detail::decimator_input_of_pair for each half.
        const Wide path0 = __builtin_shufflevector(b1, b0, 0, 8, 2, 10, 4, 12, 6, 14);
        const Wide path1 = __builtin_shufflevector(b1, b0, 1, 9, 3, 11, 5, 13, 7, 15);
        between[i] = (path0 + path1) * 0.5f;
    }
    WideState down0 = joined(a.x4_.down[0], b.x4_.down[0]);
    for (std::size_t i = 0; i < frames; ++i) {
        const Wide out = StereoHalfBandPaths::step_with(coefficients, between[i], down0);
        // detail::decimator_output for each half, in one vector: each even lane is its side's mean.
        const Wide mean = (out + detail::decimator_input(out)) * 0.5f;
        sink_a(i, mean[0], mean[2]);
        sink_b(i, mean[4], mean[6]);
    }
    detail::split(up0, a.x4_.up[0], b.x4_.up[0]);
    detail::split(up1, a.x4_.up[1], b.x4_.up[1]);
    detail::split(down1, a.x4_.down[1], b.x4_.down[1]);
    detail::split(down0, a.x4_.down[0], b.x4_.down[0]);
}

template <class ShapeBlock, class Sink>
[[gnu::always_inline]] inline void StereoOversampler::process_block_staggered(const float* left,
                                                                              const float* right,
                                                                              std::size_t frames,
                                                                              ShapeBlock&& shape_block,
                                                                              Sink&& sink) noexcept {
    using detail::joined;
    using detail::Wide;
    using detail::WideState;
    constexpr std::size_t kRun = kStaggerFrames;
    const std::array<Lanes, StereoHalfBandPaths::kSections>& narrow = paths_.coefficients();
    std::array<Wide, StereoHalfBandPaths::kSections> coefficients;
    for (int s = 0; s < StereoHalfBandPaths::kSections; ++s) {
        coefficients[s] = joined(narrow[s], narrow[s]);
    }
    // Low lanes: the interpolators; high lanes: the decimators of the same rate.
    WideState outer = joined(x4_.up[0], x4_.down[0]);
    WideState inner = joined(x4_.up[1], x4_.down[1]);
    const std::size_t runs = frames / kRun;
    // The first interpolator's output of this round's run, the oversampled samples of this round's and the
    // last round's run, and the first decimator's output of the last two rounds' runs.
    std::array<Lanes, kRun> up_between{};
    std::array<std::array<Lanes, 2 * kRun>, 2> oversampled;
    std::array<std::array<Lanes, kRun>, 2> down_between;
    // In round r, run r goes up, run r − 1 through the first decimator and run r − 2 through the last.
    for (std::size_t round = 0; round < runs + 2; ++round) {
        const bool up = round < runs;
        const bool first_down = round >= 1 && round <= runs;
        const bool last_down = round >= 2;
        {
            const WideState before = outer;
            const float* const run_left = left + (up ? round * kRun : 0);
            const float* const run_right = right + (up ? round * kRun : 0);
            const std::array<Lanes, kRun>& decimated = down_between[round % 2];
            for (std::size_t i = 0; i < kRun; ++i) {
                const Lanes in_up = up ? detail::interpolator_input(run_left[i], run_right[i]) : Lanes{};
                const Lanes in_down = last_down ? decimated[i] : Lanes{};
                const Wide out = StereoHalfBandPaths::step_with(coefficients, joined(in_up, in_down), outer);
                up_between[i] = detail::low_of(out);
                if (last_down) {
                    const StereoFrame y = detail::decimator_output(detail::high_of(out));
                    sink((round - 2) * kRun + i, y.left, y.right);
                }
            }
            outer = detail::keep_idle(outer, before, up, last_down);
        }
        if (!up && !first_down) {
            continue;
        }
        const WideState before = inner;
        std::array<Lanes, 2 * kRun>& rising = oversampled[round % 2];
        const std::array<Lanes, 2 * kRun>& shaped = oversampled[(round + 1) % 2];
        std::array<Lanes, kRun>& decimating = down_between[(round + 1) % 2];
        for (std::size_t i = 0; i < kRun; ++i) {
            const Lanes u = up_between[i];
            const Lanes d0 = first_down ? detail::decimator_input(shaped[2 * i]) : Lanes{};
            const Lanes d1 = first_down ? detail::decimator_input(shaped[2 * i + 1]) : Lanes{};
            const Wide earlier =
                StereoHalfBandPaths::step_with(coefficients, joined(detail::earlier_of(u), d0), inner);
            const Wide later =
                StereoHalfBandPaths::step_with(coefficients, joined(detail::later_of(u), d1), inner);
            rising[2 * i] = detail::low_of(earlier);
            rising[2 * i + 1] = detail::low_of(later);
            decimating[i] = detail::decimator_input_of_pair(detail::high_of(earlier), detail::high_of(later));
        }
        inner = detail::keep_idle(inner, before, up, first_down);
        if (up) {
            shape_block(rising.data(), 2 * kRun);
        }
    }
    detail::split(outer, x4_.up[0], x4_.down[0]);
    detail::split(inner, x4_.up[1], x4_.down[1]);
}

}  // namespace velmo::dsp
