// The similarity search scores candidates in four lanes or, where the processor has AVX2, in eight; the grain
// it picks (and so every output sample) must not depend on which, so both must give the same bits for any
// number of candidates and any grain length, the leftover samples past the last group of eight included.

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/cpu_features.h"
#include "dsp/lanes.h"
#include "mixer/wsola_dots.h"
#include "mixer/wsola_wide.h"
#include "support/signals.h"

namespace velmo::mixer {
namespace {

TEST(WsolaDots, FourAndEightLanesGiveTheSameBitsForEveryCountAndLength) {
    if (!dsp::avx2_available()) {
        GTEST_SKIP() << "no AVX2 on this processor: the search only ever runs four lanes here";
    }
    const std::vector<float> mono = test::white_noise(4096, 3, 0.9f);
    const std::vector<float> reference = test::white_noise(1024, 4, 0.7f);
    for (const std::size_t n : {1u, 7u, 8u, 13u, 882u, 1021u}) {
        for (const std::size_t count : {1u, 3u, 4u, 8u, 9u, 65u}) {
            std::vector<std::size_t> steps(count);
            for (std::size_t k = 0; k < count; ++k) {
                steps[k] = (k * 37) % 2000;
            }
            std::vector<float> four(count);
            std::vector<float> eight(count);
            lane_dot_products_at<dsp::Lanes, 4>(mono.data(), steps.data(), count, reference.data(), n,
                                                four.data());
            dot_products_wide(mono.data(), steps.data(), count, reference.data(), n, eight.data());
            for (std::size_t k = 0; k < count; ++k) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(four[k]), std::bit_cast<std::uint32_t>(eight[k]))
                    << "n " << n << ", candidate " << k << " of " << count;
            }
        }
    }
}

}  // namespace
}  // namespace velmo::mixer
