// The LFO: its rate from the tempo or in Hz, measured on the sine it produces, and the depth and offset of
// its output.

#include "engine/lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/signals.h"

namespace velmo::engine {
namespace {

constexpr float kRate = 44100.0f;

std::vector<float> run(Lfo& lfo, std::size_t samples) {
    std::vector<float> out(samples);
    for (float& value : out) {
        value = lfo.next();
    }
    return out;
}

TEST(Lfo, SyncedRatesFollowTheTempoTable) {
    const float expected_at_120[] = {0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
    for (std::uint8_t timing = 0; timing < 8; ++timing) {
        EXPECT_FLOAT_EQ(Lfo::synced(timing, 120.0f, kRate).rate_hz(), expected_at_120[timing]) << int(timing);
        EXPECT_FLOAT_EQ(Lfo::synced(timing, 90.0f, kRate).rate_hz(), expected_at_120[timing] * 0.75f);
    }
    // Indices beyond the table run at the fastest synced rate.
    EXPECT_FLOAT_EQ(Lfo::synced(9, 120.0f, kRate).rate_hz(), 16.0f);
    EXPECT_FLOAT_EQ(Lfo::free(5.5f, kRate).rate_hz(), 5.5f);
}

TEST(Lfo, MeasuredFrequencyMatchesTheRate) {
    struct Case {
        Lfo lfo;
        double hz;
    };
    std::vector<Case> cases = {
        {Lfo::synced(4, 120.0f, kRate), 2.0},   // one cycle per beat at 120 BPM
        {Lfo::synced(7, 120.0f, kRate), 16.0},  // one cycle per eighth of a beat
        {Lfo::free(5.0f, kRate), 5.0},
    };
    for (Case& c : cases) {
        const std::vector<float> wave = run(c.lfo, 4 * static_cast<std::size_t>(kRate));
        EXPECT_NEAR(test::zero_crossing_frequency(wave, kRate), c.hz, c.hz * 1e-3);
        EXPECT_NEAR(test::peak(wave), 1.0, 1e-3);
    }
}

TEST(Lfo, SlowestSyncedRateTakesEightSecondsAtOneHundredTwenty) {
    Lfo lfo = Lfo::synced(0, 120.0f, kRate);
    const std::vector<float> wave = run(lfo, 24 * static_cast<std::size_t>(kRate));
    // The phase is a 32-bit float: tiny per-sample steps round, so the slowest rate holds to within 1 %.
    EXPECT_NEAR(test::zero_crossing_frequency(wave, kRate), 0.125, 0.125 * 0.01);
    EXPECT_NEAR(wave[2 * static_cast<std::size_t>(kRate)], 1.0f, 1e-3f);
}

TEST(Lfo, OutputIsTheSineBeforeAdvancingScaledAndOffset) {
    Lfo lfo = Lfo::free(1.0f, 4.0f);  // four samples per cycle: phases 0, 0.25, 0.5, 0.75
    lfo.depth = 0.5f;
    lfo.offset = 0.25f;
    EXPECT_FLOAT_EQ(lfo.next(), 0.25f);
    EXPECT_FLOAT_EQ(lfo.next(), 0.75f);
    EXPECT_NEAR(lfo.next(), 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(lfo.next(), -0.25f);
    EXPECT_FLOAT_EQ(lfo.phase, 0.0f);
}

TEST(Lfo, PhaseStaysWithinOneCycleWhateverTheRate) {
    const float rates[] = {0.3f,
                           20000.0f,
                           100000.0f,
                           -3.0f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()};
    for (const float hz : rates) {
        Lfo lfo = Lfo::free(hz, kRate);
        for (int i = 0; i < 1000; ++i) {
            const float value = lfo.next();
            ASSERT_TRUE(std::isfinite(value)) << "rate " << hz;
            ASSERT_GE(lfo.phase, 0.0f) << "rate " << hz;
            ASSERT_LT(lfo.phase, 1.0f) << "rate " << hz;
        }
    }
}

TEST(Lfo, TargetNeedsBothNames) {
    Lfo lfo;
    EXPECT_FALSE(lfo.has_target());
    lfo.target = "kick";
    EXPECT_FALSE(lfo.has_target());
    lfo.parameter = "frequency";
    EXPECT_TRUE(lfo.has_target());
}

}  // namespace
}  // namespace velmo::engine
