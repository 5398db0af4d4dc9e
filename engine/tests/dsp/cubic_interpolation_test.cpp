// The two cubic readers of an array of samples: the Catmull-Rom curve inside the array, and at its edges the
// neighbours each reader picks (wrapped round, or the end repeated), for any index.

#include "dsp/cubic_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace velmo::dsp {
namespace {

TEST(CubicReaders, InteriorMatchesCatmullRom) {
    const std::vector<float> samples{0.0f, 1.0f, 4.0f, 9.0f, 16.0f, 25.0f};
    // Catmull-Rom reproduces quadratics between interior points: (2 + t)².
    for (const float t : {0.0f, 0.25f, 0.5f, 0.75f}) {
        const float expected = (2.0f + t) * (2.0f + t);
        EXPECT_NEAR(sample_cubic_wrapped(2, t, samples), expected, 1e-5f) << t;
        EXPECT_NEAR(sample_cubic_clamped(2, t, samples), expected, 1e-5f) << t;
    }
    // t = 0 gives p1 exactly and t = 1 gives p2.
    for (std::int64_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sample_cubic_wrapped(i, 0.0f, samples), samples[i]);
        EXPECT_EQ(sample_cubic_clamped(i, 0.0f, samples), samples[i]);
    }
    EXPECT_EQ(sample_cubic_wrapped(3, 1.0f, samples), 16.0f);
    EXPECT_EQ(sample_cubic_clamped(3, 1.0f, samples), 16.0f);
}

TEST(CubicReaders, EdgesWrapOrClamp) {
    const std::vector<float> samples{1.0f, 2.0f, -3.0f, 5.0f};
    // The readers' curve over the neighbours each edge rule picks.
    const auto catmull = catmull_rom;
    const float t = 0.3f;
    // At the last index the wrapped reader continues from the start, the clamped one repeats the last sample.
    EXPECT_EQ(sample_cubic_wrapped(3, t, samples), catmull(-3.0f, 5.0f, 1.0f, 2.0f, t));
    EXPECT_EQ(sample_cubic_clamped(3, t, samples), catmull(-3.0f, 5.0f, 5.0f, 5.0f, t));
    // At the first index the neighbour before comes from the end, or repeats the first sample.
    EXPECT_EQ(sample_cubic_wrapped(0, t, samples), catmull(5.0f, 1.0f, 2.0f, -3.0f, t));
    EXPECT_EQ(sample_cubic_clamped(0, t, samples), catmull(1.0f, 1.0f, 2.0f, -3.0f, t));
    // Indices outside the array: modulo (never negative) or pinned to the ends.
    EXPECT_EQ(sample_cubic_wrapped(-1, t, samples), sample_cubic_wrapped(3, t, samples));
    EXPECT_EQ(sample_cubic_wrapped(4 * 1000 + 2, t, samples), sample_cubic_wrapped(2, t, samples));
    EXPECT_EQ(sample_cubic_clamped(-50, t, samples), 1.0f);
    EXPECT_EQ(sample_cubic_clamped(50, t, samples), 5.0f);
    // Extreme indices are safe.
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(std::isfinite(sample_cubic_wrapped(lowest, t, samples)));
    EXPECT_TRUE(std::isfinite(sample_cubic_wrapped(highest, t, samples)));
    EXPECT_EQ(sample_cubic_clamped(lowest, t, samples), 1.0f);
    EXPECT_EQ(sample_cubic_clamped(highest, t, samples), 5.0f);
    // A one-sample array reads that sample; an empty one reads silence.
    const std::vector<float> single{0.7f};
    EXPECT_EQ(sample_cubic_wrapped(0, t, single), 0.7f);
    EXPECT_EQ(sample_cubic_clamped(9, t, single), 0.7f);
    EXPECT_EQ(sample_cubic_wrapped(0, t, {}), 0.0f);
    EXPECT_EQ(sample_cubic_clamped(0, t, {}), 0.0f);
}

}  // namespace
}  // namespace velmo::dsp
