// One saturation's fourfold pass with its stages staggered in eight AVX2 lanes against the stereo
// oversampler's own block pass: for every block length it takes, block after block so the state it hands on
// is checked too, on noise loud enough to drive the curve into its flat ends and on a quiet tone, it must
// give exactly the same samples and leave the oversampler where the plain pass leaves it.

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/stereo_oversampler.h"
#include "effects/saturation_curve.h"
#include "effects/saturation_pair.h"
#include "support/signals.h"

namespace velmo::effects {
namespace {

using dsp::StereoOversampler;

bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

struct Signal {
    const char* name;
    std::vector<float> left;
    std::vector<float> right;
};

TEST(SaturationStaggeredPass, GivesWhatThePlainFourfoldPassGivesBitForBit) {
    if (!pair_pass_available()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    constexpr std::size_t kFrames = 12000;
    const std::vector<Signal> signals = {
        {"loud noise", test::white_noise(kFrames, 21, 2.5f), test::white_noise(kFrames, 22, 1.1f)},
        {"quiet tones", test::sine(233.0, 44100.0, kFrames, 0.05), test::sine(3111.0, 44100.0, kFrames, 0.2)},
    };
    const PairCurve curve(0.9f, 1.0f, 0.3f, 0.4f);
    for (const Signal& signal : signals) {
        StereoOversampler plain;
        StereoOversampler staggered;
        std::vector<float> expected_left(kFrames);
        std::vector<float> expected_right(kFrames);
        std::vector<float> left(kFrames);
        std::vector<float> right(kFrames);
        // Every length the staggered pass takes, in turn: one run alone, the pipeline's shortest, up to a
        // whole block.
        std::size_t size = StereoOversampler::kStaggerFrames;
        for (std::size_t start = 0; start + size <= kFrames;) {
            plain.process_block(
                4, signal.left.data() + start, signal.right.data() + start, size,
                [&curve](dsp::Lanes* samples, std::size_t count) { shape_block(curve, samples, count); },
                [&](std::size_t i, float l, float r) {
                    expected_left[start + i] = l;
                    expected_right[start + i] = r;
                });
            shape_fourfold_staggered(staggered, curve, signal.left.data() + start,
                                     signal.right.data() + start, left.data() + start, right.data() + start,
                                     size);
            start += size;
            size = size % StereoOversampler::kMaxBlockFrames + StereoOversampler::kStaggerFrames;
        }
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < kFrames; ++i) {
            mismatches += !same_bits(left[i], expected_left[i]) || !same_bits(right[i], expected_right[i]);
        }
        EXPECT_EQ(mismatches, 0u) << signal.name;
        // The states handed on agree too: one more frame through each, frame by frame.
        const dsp::StereoFrame next_plain = plain.process(4, {0.25f, -0.5f}, curve);
        const dsp::StereoFrame next_staggered = staggered.process(4, {0.25f, -0.5f}, curve);
        EXPECT_TRUE(same_bits(next_plain.left, next_staggered.left)) << signal.name;
        EXPECT_TRUE(same_bits(next_plain.right, next_staggered.right)) << signal.name;
    }
}

}  // namespace
}  // namespace velmo::effects
