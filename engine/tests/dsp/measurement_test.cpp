// The measurements every other test relies on must themselves be right: checked against signals whose
// properties are known exactly.

#include <gtest/gtest.h>

#include <cmath>

#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

constexpr double kRate = 44100.0;

// Keeps the allocation test buffers observable so the compiler cannot elide them.
int* volatile escaped = nullptr;

TEST(Measurement, GoertzelReadsTheAmplitudeOfEachComponent) {
    auto signal = sine(1000.0, kRate, 44100, 0.5);
    const auto other = sine(3000.0, kRate, 44100, 0.25);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        signal[i] += other[i];
    }
    EXPECT_NEAR(goertzel_amplitude(signal, 1000.0, kRate), 0.5, 1e-3);
    EXPECT_NEAR(goertzel_amplitude(signal, 3000.0, kRate), 0.25, 1e-3);
    EXPECT_LT(goertzel_amplitude(signal, 2000.0, kRate), 1e-3);
}

TEST(Measurement, ZeroCrossingsFindThePitch) {
    for (const double frequency : {55.0, 440.0, 4186.0}) {
        EXPECT_NEAR(zero_crossing_frequency(sine(frequency, kRate, 22050), kRate), frequency,
                    frequency * 1e-4);
    }
}

TEST(Measurement, LevelsOfASine) {
    const auto signal = sine(100.0, kRate, 44100, 0.8);
    EXPECT_NEAR(rms(signal), 0.8 / std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(peak(signal), 0.8, 1e-4);
    EXPECT_NEAR(to_db(from_db(-6.0)), -6.0, 1e-12);
}

TEST(Measurement, DecayTimeOfAnExponential) {
    // A level falling 60 dB per second takes one second to drop 60 dB.
    std::vector<float> signal(2 * 44100);
    const auto carrier = sine(1000.0, kRate, signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        signal[i] = static_cast<float>(carrier[i] * from_db(-60.0 * static_cast<double>(i) / kRate));
    }
    EXPECT_NEAR(decay_time(signal, kRate, 60.0), 1.0, 0.02);
}

TEST(Measurement, UnevenBlocksCoverTheWholeLength) {
    std::size_t total = 0;
    for (const auto block : uneven_blocks(10007)) {
        EXPECT_GE(block, 1u);
        total += block;
    }
    EXPECT_EQ(total, 10007u);
}

TEST(Measurement, AllocationScopeCountsAllocationsAndReleases) {
    std::size_t allocations = 0;
    std::size_t releases = 0;
    {
        AllocationScope scope;
        std::vector<int> values(100);
        escaped = values.data();
        values = std::vector<int>(200);
        escaped = values.data();
        allocations = scope.allocations();
        releases = scope.releases();
    }
    EXPECT_EQ(allocations, 2u);
    EXPECT_EQ(releases, 1u);
}

}  // namespace
}  // namespace velmo::test
