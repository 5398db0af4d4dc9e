// The spring reverb's run passes in four lanes and in eight (AVX2, where the processor has it) on the same
// lines and input: the reverb picks one by the processor it runs on, so both must give the same bits, also
// where a line wraps inside a group of lanes, where a line fills its whole ring, over the single frames a run
// ends on, and where the loop overflows.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/cpu_features.h"
#include "dsp/lanes.h"
#include "effects/spring_runs.h"
#include "support/signals.h"

namespace velmo::effects {
namespace {

// Six lines of the reverb's shapes: capacity, length and where the next write goes. The first fills its whole
// ring (its delayed samples lie one ahead of the written ones); the others' read or write positions wrap a
// few frames into the run.
struct LineShape {
    std::size_t capacity;
    std::size_t length;
    std::size_t written;
};
constexpr std::array<LineShape, kStages> kShapes = {{
    {128, 127, 5},
    {256, 251, 253},
    {512, 389, 130},
    {1024, 521, 1021},
    {1024, 617, 600},
    {1024, 787, 770},
}};

// A run of 61 frames: eight lanes leave five single frames at the end, four lanes one.
constexpr std::size_t kCount = 61;

struct Lines {
    std::array<std::vector<float>, kStages> storage;

    RunRings rings() {
        RunRings rings;
        for (std::size_t stage = 0; stage < kStages; ++stage) {
            const LineShape& shape = kShapes[stage];
            const std::size_t mask = shape.capacity - 1;
            rings[stage] = {storage[stage].data(), mask, (shape.written - shape.length) & mask,
                            shape.written};
        }
        return rings;
    }
};

Lines noisy_lines() {
    Lines lines;
    for (std::size_t stage = 0; stage < kStages; ++stage) {
        lines.storage[stage] = test::white_noise(kShapes[stage].capacity, 20 + stage, 0.5f);
    }
    return lines;
}

bool same_bits(const float* a, const float* b, std::size_t count) {
    return std::memcmp(a, b, count * sizeof(float)) == 0;
}

struct Passes {
    Lines lines = noisy_lines();
    std::array<float, kCount> dry{};
    std::array<float, kCount> drive{};
    std::array<float, kCount> wet{};
    std::vector<float> samples;
    bool all_finite = false;
};

// Both passes of a run, as the reverb's runs make them, with the feedback the filter would have given.
template <bool Wide>
Passes run_passes(const std::vector<float>& input, const std::vector<float>& feedback) {
    Passes passes;
    passes.samples = input;
    const RunSettings settings{0.9f, 0.35f, filter_gains(0.4f, 0.8f)};
    const RunRings rings = passes.lines.rings();
    if constexpr (Wide) {
        open_wide(rings, settings, passes.samples.data(), kCount, passes.dry.data(), passes.drive.data());
        passes.all_finite = stage_wide(rings, settings, passes.dry.data(), feedback.data(), kCount,
                                       passes.wet.data(), passes.samples.data());
    } else {
        open_lanes<dsp::Lanes>(rings, settings, passes.samples.data(), kCount, passes.dry.data(),
                               passes.drive.data());
        passes.all_finite = stage_lanes<dsp::Lanes>(rings, settings, passes.dry.data(), feedback.data(),
                                                    kCount, passes.wet.data(), passes.samples.data());
    }
    return passes;
}

void expect_same_passes(const std::vector<float>& input, const std::vector<float>& feedback) {
    const Passes four = run_passes<false>(input, feedback);
    const Passes eight = run_passes<true>(input, feedback);
    EXPECT_TRUE(same_bits(four.dry.data(), eight.dry.data(), kCount));
    EXPECT_TRUE(same_bits(four.drive.data(), eight.drive.data(), kCount));
    EXPECT_TRUE(same_bits(four.wet.data(), eight.wet.data(), kCount));
    EXPECT_TRUE(same_bits(four.samples.data(), eight.samples.data(), kCount));
    for (std::size_t stage = 0; stage < kStages; ++stage) {
        EXPECT_TRUE(same_bits(four.lines.storage[stage].data(), eight.lines.storage[stage].data(),
                              kShapes[stage].capacity))
            << "line " << stage;
    }
    EXPECT_EQ(four.all_finite, eight.all_finite);
}

class SpringRuns : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dsp::avx2_available()) {
            GTEST_SKIP() << "no AVX2 on this processor: the reverb only ever runs four lanes here";
        }
    }
};

TEST_F(SpringRuns, FourAndEightLanesGiveTheSameBitsWhereLinesWrapAndOnTheLastSingleFrames) {
    std::vector<float> input = test::white_noise(kCount, 7, 0.8f);
    // Non-finite input counts as silence in both.
    input[3] = std::numeric_limits<float>::infinity();
    input[58] = std::numeric_limits<float>::quiet_NaN();
    expect_same_passes(input, test::white_noise(kCount + 1, 8, 0.3f));
}

TEST_F(SpringRuns, FourAndEightLanesFindTheSameOverflow) {
    std::vector<float> input = test::white_noise(kCount, 9, 0.8f);
    std::vector<float> feedback = test::white_noise(kCount + 1, 10, 0.3f);
    // An infinite feedback overflows the loop at frame 44.
    feedback[44] = std::numeric_limits<float>::infinity();
    const Passes four = run_passes<false>(input, feedback);
    EXPECT_FALSE(four.all_finite);
    expect_same_passes(input, feedback);
}

}  // namespace
}  // namespace velmo::effects
