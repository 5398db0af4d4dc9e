// The stereo oversampler runs both channels' half-band paths side by side in one vector; it must give each
// side exactly what the mono oversampler gives, sample for sample, in every mode, whether the sides run
// together or one alone, frame by frame or block-wise, and clearing one side must leave the other untouched.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/oversampler.h"
#include "dsp/stereo_oversampler.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::dsp {
namespace {

constexpr std::size_t kFrames = 6000;

float curve(float u) {
    return std::tanh(3.0f * u) + 0.1f * u * u;
}
float other_curve(float u) {
    return std::atan(2.0f * u);
}
// curve on the left's lanes, other_curve on the right's.
Lanes pair_curve(Lanes u) {
    return Lanes{curve(u[0]), curve(u[1]), other_curve(u[2]), other_curve(u[3])};
}
Lanes same_curve(Lanes u) {
    return Lanes{curve(u[0]), curve(u[1]), curve(u[2]), curve(u[3])};
}

TEST(StereoOversampler, EachSideEqualsTheMonoOversamplerBitForBit) {
    const std::vector<float> left = test::white_noise(kFrames, 3, 1.2f);
    const std::vector<float> right = test::white_noise(kFrames, 4, 0.7f);
    for (const std::uint8_t mode : {0, 2, 4}) {
        Oversampler mono_left(mode);
        Oversampler mono_right(mode);
        StereoOversampler together;
        StereoOversampler one_by_one;
        for (std::size_t i = 0; i < kFrames; ++i) {
            const float expected_left = mono_left.process(left[i], curve);
            const float expected_right = mono_right.process(right[i], other_curve);
            const StereoFrame both = together.process(mode, {left[i], right[i]}, pair_curve);
            ASSERT_EQ(both.left, expected_left) << "mode " << int(mode) << " frame " << i;
            ASSERT_EQ(both.right, expected_right) << "mode " << int(mode) << " frame " << i;
            // Alternating which side steps first: a side stepped alone never disturbs the other's state.
            const bool left_first = i % 3 != 0;
            const Side first = left_first ? Side::left : Side::right;
            const Side second = left_first ? Side::right : Side::left;
            const auto alone = [&](Side side) {
                return one_by_one.process_side(mode, side, side == Side::left ? left[i] : right[i],
                                               pair_curve);
            };
            const float first_out = alone(first);
            const float second_out = alone(second);
            ASSERT_EQ(left_first ? first_out : second_out, expected_left) << int(mode) << " " << i;
            ASSERT_EQ(left_first ? second_out : first_out, expected_right) << int(mode) << " " << i;
        }
    }
}

// Blocks of every length up to the largest, alternated with single frames, so the block driver's state
// hand-over in both directions is covered; a mode switch between blocks as the owners make it (clearing).
TEST(StereoOversampler, BlockwiseEqualsFrameByFrameBitForBitInEveryMode) {
    const std::vector<float> left = test::white_noise(kFrames, 5, 1.5f);
    const std::vector<float> right = test::white_noise(kFrames, 6, 0.4f);
    const auto shape_block = [](Lanes* samples, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = pair_curve(samples[i]);
        }
    };
    for (const std::uint8_t mode : {0, 2, 4}) {
        StereoOversampler framewise;
        StereoOversampler blockwise;
        std::size_t size = 1;
        test::AllocationScope scope;
        for (std::size_t start = 0; start < kFrames;) {
            const std::size_t frames = std::min(size, kFrames - start);
            std::size_t expected_index = 0;
            blockwise.process_block(mode, left.data() + start, right.data() + start, frames, shape_block,
                                    [&](std::size_t i, float out_left, float out_right) {
                                        ASSERT_EQ(i, expected_index++);
                                        const StereoFrame expected = framewise.process(
                                            mode, {left[start + i], right[start + i]}, pair_curve);
                                        ASSERT_EQ(out_left, expected.left) << int(mode) << " " << start + i;
                                        ASSERT_EQ(out_right, expected.right) << int(mode) << " " << start + i;
                                    });
            ASSERT_EQ(expected_index, frames);
            start += frames;
            const StereoFrame one = blockwise.process(mode, {left[start % kFrames], 0.0f}, pair_curve);
            ASSERT_EQ(one.left, framewise.process(mode, {left[start % kFrames], 0.0f}, pair_curve).left);
            size = (size + 7) % StereoOversampler::kMaxBlockFrames + 1;
        }
        EXPECT_EQ(scope.allocations(), 0u);
    }
}

TEST(StereoOversampler, ClearingOneSideLeavesTheOtherRunning) {
    const std::vector<float> left = test::sine(1000.0, 44100.0, 4000, 0.8);
    const std::vector<float> right = test::sine(700.0, 44100.0, 4000, 0.8);
    Oversampler mono_left(4);
    Oversampler fresh_right(4);
    StereoOversampler pair;
    test::AllocationScope scope;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (i == 2000) {
            pair.clear(Side::right);
        }
        const StereoFrame out = pair.process(4, {left[i], right[i]}, same_curve);
        ASSERT_EQ(out.left, mono_left.process(left[i], curve)) << i;
        if (i >= 2000) {
            // The cleared side restarts exactly as a new filter fed from this frame on.
            ASSERT_EQ(out.right, fresh_right.process(right[i], curve)) << i;
        }
    }
    EXPECT_EQ(scope.allocations(), 0u);
}

}  // namespace
}  // namespace velmo::dsp
