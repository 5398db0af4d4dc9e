#pragma once

// Oversampling for a stereo pair's nonlinearity, both channels through one set of half-band stages. Every
// stage's four all-pass paths (path 0 and path 1 of the left channel, then of the right) advance together in
// one 4-wide vector register: a quarter of the instructions of running the paths one at a time. The
// arithmetic of each path is the mono stages' own, in the same order, so each side's output equals that of
// a mono Oversampler fed the same samples, bit for bit.
//
// Two drivers run the same stages: process() takes one frame through every stage and the nonlinearity, and
// process_block() takes a block through the interpolators, then shapes every oversampled sample of the block
// in one pass, then runs the decimators. Block-wise, each stage's state stays in registers for the whole
// block and the processor overlaps successive samples, where frame by frame every sample waits for the
// whole chain of the one before; the samples and the arithmetic are the same, so both drivers give the same
// output bit for bit.
//
// Threads: belongs to one kernel and runs on that kernel's thread (normally the render thread). Processing
// and clearing are real-time safe: no allocation, no locks. Construction reads the shared half-band design;
// build on the control side.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/lanes.h"
#include "dsp/oversampler.h"
#include "dsp/stereo_frame.h"

namespace velmo::dsp {

enum class Side { left, right };

// The lanes of one side, or of both.
inline LaneMask lanes_of(Side side) noexcept {
    return side == Side::left ? LaneMask{-1, -1, 0, 0} : LaneMask{0, 0, -1, -1};
}
inline constexpr LaneMask kBothSides = {-1, -1, -1, -1};

// The four all-pass paths of a half-band stage for both channels: lanes 0 and 1 are the left channel's path 0
// and path 1, lanes 2 and 3 the right channel's. Every stage has the same design, so one set of coefficients
// serves them all and each stage is just its State; a block loop then holds one copy of the coefficients in
// registers next to the states of the stages it runs.
class StereoHalfBandPaths {
public:
    static constexpr int kSections = HalfBandPaths::kSections;

    // What a stage remembers between samples: each lane's last input and each section's last output, in
    // lanes of type V (Lanes, or Lanes8 for two stages side by side).
    template <class V>
    struct BasicState {
        V previous_input{};
        std::array<V, kSections> outputs{};
    };
    using State = BasicState<Lanes>;

    StereoHalfBandPaths();

    // One sample through every section of every path of the stage whose state is given: the one algorithm
    // of every driver, at any lane width, so each lane gets the same value however many run beside it.
    // The sections are spelled out rather than looped over: with constant indices the compiler keeps a
    // block loop's local State in registers instead of in memory, where every sample's state would pass
    // through a store and a load on the loop-carried chain.
    template <class V>
    [[gnu::always_inline]] static V step_with(const std::array<V, kSections>& coefficients, V in,
                                              BasicState<V>& state) noexcept {
        static_assert(kSections == 4);
        V previous = state.previous_input;
        state.previous_input = in;
        V x = advance_section(coefficients[0], in, previous, state.outputs[0]);
        x = advance_section(coefficients[1], x, previous, state.outputs[1]);
        x = advance_section(coefficients[2], x, previous, state.outputs[2]);
        return advance_section(coefficients[3], x, previous, state.outputs[3]);
    }
    Lanes step(Lanes in, State& state) const noexcept { return step_with(coefficients_, in, state); }
    const std::array<Lanes, kSections>& coefficients() const noexcept { return coefficients_; }

    // As step(), advancing only the lanes in `active`; the others keep their state (their outputs are
    // meaningless).
    Lanes step_lanes(Lanes in, State& state, LaneMask active) const noexcept;

    // Zeroes the state of the lanes in `which`.
    static void clear(State& state, LaneMask which) noexcept;

private:
    // One section: its output for input x; `previous` moves on from the section's last input to its last
    // output, which is the next section's last input.
    template <class V>
    [[gnu::always_inline]] static V advance_section(V a, V x, V& previous, V& output) noexcept {
        const V y = allpass_section(a, x, previous, output);
        previous = output;
        output = y;
        return y;
    }

    std::array<Lanes, kSections> coefficients_{};
};

// What the stages take and give. Each interpolator's side sample feeds both of its paths; path 0 gives the
// earlier output sample and path 1 the later, as in HalfBandInterpolator. Each decimator's later sample
// feeds path 0 and the earlier path 1, and its output is the mean of the two paths, as in HalfBandDecimator.
namespace detail {

[[gnu::always_inline]] inline Lanes interpolator_input(float left, float right) noexcept {
    return Lanes{left, left, right, right};
}
// An interpolator's output lanes hold an earlier and a later sample of each side; the next interpolator takes
// the earlier pair first, then the later.
[[gnu::always_inline]] inline Lanes earlier_of(Lanes u) noexcept {
    return __builtin_shufflevector(u, u, 0, 0, 2, 2);
}
[[gnu::always_inline]] inline Lanes later_of(Lanes u) noexcept {
    return __builtin_shufflevector(u, u, 1, 1, 3, 3);
}
// {later L, earlier L, later R, earlier R} from a shaped {earlier L, later L, earlier R, later R}.
[[gnu::always_inline]] inline Lanes decimator_input(Lanes shaped) noexcept {
    return __builtin_shufflevector(shaped, shaped, 1, 0, 3, 2);
}
// The mean of each side's two paths.
[[gnu::always_inline]] inline StereoFrame decimator_output(Lanes out) noexcept {
    return {(out[0] + out[1]) * 0.5f, (out[2] + out[3]) * 0.5f};
}
// The outputs of two successive decimator steps as the next decimator's input, each the mean of its step's
// two paths.
[[gnu::always_inline]] inline Lanes decimator_input_of_pair(Lanes earlier_out, Lanes later_out) noexcept {
    const Lanes path0 = __builtin_shufflevector(later_out, earlier_out, 0, 4, 2, 6);
    const Lanes path1 = __builtin_shufflevector(later_out, earlier_out, 1, 5, 3, 7);
    return (path0 + path1) * 0.5f;
}

}  // namespace detail

// Twofold and fourfold chains for a pair, switched by mode as Oversampler is (0 none, 2 twofold, anything
// else fourfold). The nonlinearity is stateless and lane-wise: it takes and returns Lanes holding an earlier
// and a later sample of the left side, then the same of the right, so two oversampled steps of both sides
// are shaped in one vector operation. (With no oversampling both samples of a side are the same input.)
class StereoOversampler {
public:
    // The most frames one process_block() call takes: its oversampled samples sit in a stack buffer.
    static constexpr std::size_t kMaxBlockFrames = 64;

    // Both sides through the mode's chain.
    template <class Shape>
    StereoFrame process(std::uint8_t mode, StereoFrame in, Shape&& shape) noexcept {
        return run<false>(mode, in, shape, kBothSides);
    }

    // One side alone; the other side's filters keep their state and its lanes of the shape are ignored.
    template <class Shape>
    float process_side(std::uint8_t mode, Side side, float x, Shape&& shape) noexcept {
        if (side == Side::left) {
            return run<true>(mode, {x, 0.0f}, shape, lanes_of(side)).left;
        }
        return run<true>(mode, {0.0f, x}, shape, lanes_of(side)).right;
    }

    // `frames` (at most kMaxBlockFrames) frames of both sides through the mode's chain, exactly as that many
    // process() calls: the interpolators run over the block, then shape_block(Lanes* samples, std::size_t
    // count) shapes every oversampled sample in place (each Lanes as process()'s shape takes it), then the
    // decimators run over the block and hand frame i's result to sink(i, left, right), in order.
    template <class ShapeBlock, class Sink>
    void process_block(std::uint8_t mode, const float* left, const float* right, std::size_t frames,
                       ShapeBlock&& shape_block, Sink&& sink) noexcept {
        std::array<Lanes, 2 * kMaxBlockFrames> oversampled;
        // A local copy: the loops below keep it in registers, sure that no store changes it.
        const StereoHalfBandPaths paths = paths_;
        if (mode == 0) {
            for (std::size_t i = 0; i < frames; ++i) {
                oversampled[i] = detail::interpolator_input(left[i], right[i]);
            }
            shape_block(oversampled.data(), frames);
            for (std::size_t i = 0; i < frames; ++i) {
                sink(i, oversampled[i][0], oversampled[i][2]);
            }
        } else if (mode == 2) {
            Chain<1> chain{x2_};
            for (std::size_t i = 0; i < frames; ++i) {
                oversampled[i] = paths.step(detail::interpolator_input(left[i], right[i]), chain.up[0]);
            }
            shape_block(oversampled.data(), frames);
            for (std::size_t i = 0; i < frames; ++i) {
                const Lanes out = paths.step(detail::decimator_input(oversampled[i]), chain.down[0]);
                const StereoFrame y = detail::decimator_output(out);
                sink(i, y.left, y.right);
            }
            x2_ = chain;
        } else {
            // One loop per stage: a stage's state then fits in registers beside the coefficients, and
            // successive samples' sections overlap; two stages in one loop would not fit.
            Chain<2> chain{x4_};
            std::array<Lanes, kMaxBlockFrames> between;
            for (std::size_t i = 0; i < frames; ++i) {
                between[i] = paths.step(detail::interpolator_input(left[i], right[i]), chain.up[0]);
            }
            for (std::size_t i = 0; i < frames; ++i) {
                oversampled[2 * i] = paths.step(detail::earlier_of(between[i]), chain.up[1]);
                oversampled[2 * i + 1] = paths.step(detail::later_of(between[i]), chain.up[1]);
            }
            shape_block(oversampled.data(), 2 * frames);
            for (std::size_t i = 0; i < frames; ++i) {
                const Lanes b0 = paths.step(detail::decimator_input(oversampled[2 * i]), chain.down[1]);
                const Lanes b1 = paths.step(detail::decimator_input(oversampled[2 * i + 1]), chain.down[1]);
                between[i] = detail::decimator_input_of_pair(b0, b1);
            }
            for (std::size_t i = 0; i < frames; ++i) {
                const StereoFrame y = detail::decimator_output(paths.step(between[i], chain.down[0]));
                sink(i, y.left, y.right);
            }
            x4_ = chain;
        }
    }

    // Two oversamplers' fourfold blocks at once, exactly as process_block(4, …) of each: both run their
    // stages side by side in eight lanes (a's four, then b's), which halves the instructions of every stage
    // and keeps each lane's arithmetic as it is. shape(Lanes8* samples, std::size_t count) shapes both
    // one's oversampled samples in place, each Lanes8 holding a's Lanes (as process()'s shape takes them)
    // in its low half and b's in its high half. Defined in dsp/stereo_oversampler_pair.h, for code compiled
    // for AVX2.
    template <class Shape, class SinkA, class SinkB>
    static void process_block_pair(StereoOversampler& a, const float* a_left, const float* a_right,
                                   StereoOversampler& b, const float* b_left, const float* b_right,
                                   std::size_t frames, Shape&& shape, SinkA&& sink_a,
                                   SinkB&& sink_b) noexcept;

    // Frames per run of process_block_staggered: a fourfold block is cut into runs of this many frames.
    static constexpr std::size_t kStaggerFrames = 8;

    // `frames` frames (a multiple of kStaggerFrames, at most kMaxBlockFrames) through the fourfold chain,
    // exactly as process_block(4, …): the block is cut into runs, and each stage shares eight lanes with the
    // stage of the same rate on the way back, an earlier run's (the first interpolator with the last
    // decimator two runs behind, the second interpolator with the first decimator one run behind). A single
    // pair's chain, whose stages otherwise wait for one another, then costs about two thirds of what it
    // costs run by run. Each run's oversampled samples are shaped by shape_block once its second
    // interpolator has run; sink(i, left, right) takes frame i's result, in order. Defined in
    // dsp/stereo_oversampler_pair.h, for code compiled for AVX2.
    template <class ShapeBlock, class Sink>
    void process_block_staggered(const float* left, const float* right, std::size_t frames,
                                 ShapeBlock&& shape_block, Sink&& sink) noexcept;

    // The fourfold chain in two halves, for a caller that runs them on different threads one block apart:
    // interpolate_fourfold runs the interpolators over `frames` frames (at most kMaxBlockFrames) and leaves
    // their 2 × frames oversampled samples in `oversampled`; decimate_fourfold takes those samples, shaped,
    // through the decimators and hands frame i's result to sink(i, left, right), in order. Run on the same
    // samples they give exactly what process_block(4, …) gives, whichever oversampler holds each half's
    // state. Defined in dsp/stereo_oversampler_halves.h, for code compiled for AVX2.
    using FourfoldInterpolators = std::array<StereoHalfBandPaths::State, 2>;
    const FourfoldInterpolators& fourfold_interpolators() const noexcept { return x4_.up; }
    void set_fourfold_interpolators(const FourfoldInterpolators& up) noexcept { x4_.up = up; }
    void interpolate_fourfold(const float* left, const float* right, std::size_t frames,
                              Lanes* oversampled) noexcept;
    template <class Sink>
    void decimate_fourfold(const Lanes* shaped, std::size_t frames, Sink&& sink) noexcept;

    // Zeroes every filter state of one side in both chains.
    void clear(Side side) noexcept;
    void clear() noexcept;

private:
    // The states of a chain of `kStages` interpolators (up[0] first) and as many decimators (down[0] last).
    template <int kStages>
    struct Chain {
        std::array<StereoHalfBandPaths::State, kStages> up;
        std::array<StereoHalfBandPaths::State, kStages> down;
    };

    template <bool kMasked, class Shape>
    StereoFrame run(std::uint8_t mode, StereoFrame in, Shape&& shape, LaneMask active) noexcept {
        const auto step = [&](Lanes x, StereoHalfBandPaths::State& state) {
            return kMasked ? paths_.step_lanes(x, state, active) : paths_.step(x, state);
        };
        const Lanes input = detail::interpolator_input(in.left, in.right);
        if (mode == 0) {
            const Lanes v = shape(input);
            return {v[0], v[2]};
        }
        if (mode == 2) {
            const Lanes u = step(input, x2_.up[0]);
            return detail::decimator_output(step(detail::decimator_input(shape(u)), x2_.down[0]));
        }
        const Lanes u = step(input, x4_.up[0]);
        const Lanes a01 = step(detail::earlier_of(u), x4_.up[1]);
        const Lanes a23 = step(detail::later_of(u), x4_.up[1]);
        const Lanes b0 = step(detail::decimator_input(shape(a01)), x4_.down[1]);
        const Lanes b1 = step(detail::decimator_input(shape(a23)), x4_.down[1]);
        return detail::decimator_output(step(detail::decimator_input_of_pair(b0, b1), x4_.down[0]));
    }

    StereoHalfBandPaths paths_;
    Chain<1> x2_;
    Chain<2> x4_;
};

}  // namespace velmo::dsp
