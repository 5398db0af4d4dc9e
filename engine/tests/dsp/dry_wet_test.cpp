// The blend every effect ends in: the share of each signal at its mix, and what a non-finite sample on
// either side turns into, the same for one sample and lane by lane.

#include "dsp/dry_wet.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

namespace velmo::dsp {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct BlendCase {
    const char* what;
    float dry;
    float wet;
    float mix;
    float expected;
};

constexpr std::array kCases{
    BlendCase{"mix 0 is the dry signal", 0.3f, -0.7f, 0.0f, 0.3f},
    BlendCase{"mix 1 is the wet signal", 0.3f, -0.7f, 1.0f, -0.7f},
    BlendCase{"a quarter wet", 1.0f, -1.0f, 0.25f, 0.5f},
    BlendCase{"a NaN dry sample is silence", kNaN, 0.5f, 0.5f, 0.25f},
    BlendCase{"an infinite dry sample is silence", -kInfinity, 0.5f, 0.5f, 0.25f},
    BlendCase{"a NaN wet sample leaves the dry one", 0.8f, kNaN, 0.5f, 0.8f},
    BlendCase{"an infinite wet sample leaves the dry one even at mix 0", 0.8f, kInfinity, 0.0f, 0.8f},
    BlendCase{"both broken is silence", kNaN, -kInfinity, 0.5f, 0.0f},
    BlendCase{"near the float limit still blends", 3.0e38f, 3.0e38f, 0.5f, 3.0e38f},
};

TEST(DryWetMix, SharesAndNonFiniteSamples) {
    for (const BlendCase& c : kCases) {
        EXPECT_EQ(dry_wet_mix(c.dry, c.wet, c.mix), c.expected) << c.what;
    }
}

template <class V>
void expect_lanes_match_the_sample_blend() {
    constexpr std::size_t kWidth = sizeof(V) / sizeof(float);
    for (std::size_t first = 0; first < kCases.size(); first += kWidth) {
        V dry{};
        V wet{};
        float mix = kCases[first].mix;
        for (std::size_t lane = 0; lane < kWidth && first + lane < kCases.size(); ++lane) {
            dry[lane] = kCases[first + lane].dry;
            wet[lane] = kCases[first + lane].wet;
        }
        const V blended = dry_wet_mix(dry, wet, mix);
        for (std::size_t lane = 0; lane < kWidth; ++lane) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(blended[lane]),
                      std::bit_cast<std::uint32_t>(dry_wet_mix(dry[lane], wet[lane], mix)))
                << "lane " << lane << " from case " << first;
        }
    }
}

TEST(DryWetMix, EveryLaneIsTheSampleBlendBitForBit) {
    // Four lanes: the eight-lane form is the same template, compiled only where AVX2 is enabled.
    expect_lanes_match_the_sample_blend<Lanes>();
}

}  // namespace
}  // namespace velmo::dsp
