#pragma once

// Oversampling for a stereo pair's nonlinearity, both channels through one set of half-band stages. Every
// stage's four all-pass paths (path 0 and path 1 of the left channel, then of the right) advance together in
// one 4-wide vector register: a quarter of the instructions of running the paths one at a time. The
// arithmetic of each path is the mono stages' own, in the same order, so each side's output equals that of
// a mono Oversampler fed the same samples, bit for bit.
//
// Threads: belongs to one kernel and runs on that kernel's thread (normally the render thread). Processing
// and clearing are real-time safe: no allocation, no locks. Construction reads the shared half-band design;
// build on the control side.

#include <array>
#include <cstdint>

#include "dsp/lanes.h"
#include "dsp/oversampler.h"
#include "dsp/stereo_frame.h"

namespace velmo::dsp::oversampler {

using dsp::LaneMask;
using dsp::Lanes;

enum class Side { left, right };

// The lanes of one side, or of both.
inline LaneMask lanes_of(Side side) noexcept {
    return side == Side::left ? LaneMask{-1, -1, 0, 0} : LaneMask{0, 0, -1, -1};
}
inline constexpr LaneMask kBothSides = {-1, -1, -1, -1};

// The four all-pass paths of one half-band stage for both channels: lanes 0 and 1 are the left channel's
// path 0 and path 1, lanes 2 and 3 the right channel's.
class StereoHalfBandPaths {
public:
    static constexpr int kSections = HalfBandPaths::kSections;

    StereoHalfBandPaths();

    // Advances every path by one sample.
    Lanes process(Lanes in) noexcept { return advance<false>(in, kBothSides); }
    // Advances only the lanes in `active`; the others keep their state (their outputs are meaningless).
    Lanes process_lanes(Lanes in, LaneMask active) noexcept { return advance<true>(in, active); }

    // Zeroes the state of the lanes in `which`.
    void clear(LaneMask which) noexcept;

private:
    static Lanes blend(LaneMask active, Lanes chosen, Lanes kept) noexcept {
        return reinterpret_cast<Lanes>((reinterpret_cast<LaneMask>(chosen) & active) |
                                       (reinterpret_cast<LaneMask>(kept) & ~active));
    }

    template <bool kMasked>
    Lanes advance(Lanes in, LaneMask active) noexcept {
        Lanes x = in;
        Lanes previous = previous_input_;
        previous_input_ = kMasked ? blend(active, in, previous_input_) : in;
        for (int s = 0; s < kSections; ++s) {
            const Lanes y = coefficients_[s] * (x - outputs_[s]) + previous;
            previous = outputs_[s];
            outputs_[s] = kMasked ? blend(active, y, outputs_[s]) : y;
            x = y;
        }
        return x;
    }

    std::array<Lanes, kSections> coefficients_{};
    Lanes previous_input_{};
    std::array<Lanes, kSections> outputs_{};
};

// Interpolating stage for both channels: each side's sample feeds both of its paths; path 0 gives the earlier
// output sample and path 1 the later, as in HalfBandInterpolator.
struct StereoInterpolator {
    StereoHalfBandPaths paths;

    template <bool kMasked>
    Lanes process(float left, float right, LaneMask active) noexcept {
        const Lanes in = {left, left, right, right};
        return kMasked ? paths.process_lanes(in, active) : paths.process(in);
    }
};

// Decimating stage for both channels: each side's later sample feeds path 0 and the earlier path 1; the
// output is the mean of the two paths, as in HalfBandDecimator. Takes {later L, earlier L, later R,
// earlier R}.
struct StereoDecimator {
    StereoHalfBandPaths paths;

    template <bool kMasked>
    StereoFrame process(Lanes in, LaneMask active) noexcept {
        const Lanes out = kMasked ? paths.process_lanes(in, active) : paths.process(in);
        return {(out[0] + out[1]) * 0.5f, (out[2] + out[3]) * 0.5f};
    }
};

// Twofold and fourfold chains for a pair, switched by mode as Oversampler is (0 none, 2 twofold, anything
// else fourfold). The nonlinearity is stateless and lane-wise: it takes and returns Lanes holding an earlier
// and a later sample of the left side, then the same of the right, so two oversampled steps of both sides
// are shaped in one vector operation. (With no oversampling both samples of a side are the same input.)
class StereoOversampler {
public:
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

    // Zeroes every filter state of one side in both chains.
    void clear(Side side) noexcept;
    void clear() noexcept;

private:
    // The decimators take each side's later sample first.
    static Lanes later_first(Lanes v) noexcept { return __builtin_shufflevector(v, v, 1, 0, 3, 2); }

    template <bool kMasked, class Shape>
    StereoFrame run(std::uint8_t mode, StereoFrame in, Shape&& shape, LaneMask active) noexcept {
        if (mode == 0) {
            const Lanes v = shape(Lanes{in.left, in.left, in.right, in.right});
            return {v[0], v[2]};
        }
        if (mode == 2) {
            const Lanes u = x2_up_.process<kMasked>(in.left, in.right, active);
            return x2_down_.process<kMasked>(later_first(shape(u)), active);
        }
        const Lanes u = x4_up1_.process<kMasked>(in.left, in.right, active);
        const Lanes a01 = x4_up2_.process<kMasked>(u[0], u[2], active);
        const Lanes a23 = x4_up2_.process<kMasked>(u[1], u[3], active);
        const StereoFrame b0 = x4_down2_.process<kMasked>(later_first(shape(a01)), active);
        const StereoFrame b1 = x4_down2_.process<kMasked>(later_first(shape(a23)), active);
        return x4_down1_.process<kMasked>(Lanes{b1.left, b0.left, b1.right, b0.right}, active);
    }

    StereoInterpolator x2_up_;
    StereoDecimator x2_down_;
    StereoInterpolator x4_up1_;
    StereoInterpolator x4_up2_;
    StereoDecimator x4_down2_;
    StereoDecimator x4_down1_;
};

}  // namespace velmo::dsp::oversampler
