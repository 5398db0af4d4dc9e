#include "effects/tilt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "kernel_harness.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::effects {
namespace {

using test::kRate;
using test::kRateF;
using test::Stereo;

// Gain in dB that the trapezoidal state-variable filter has by design: the prewarped bilinear image of the
// analogue second-order low- or high-pass, blended with the dry signal.
double designed_gain_db(float setting, float resonance, double frequency, double sample_rate) {
    const Sweep sweep = sweep_for(setting);
    const double cutoff = std::fmin(std::fmax(sweep.frequency, 20.0f), 0.45 * sample_rate);
    const double g = std::tan(test::kPi * cutoff / sample_rate);
    const double k = 1.0 / q_for(resonance);
    const std::complex<double> s(0.0, std::tan(test::kPi * frequency / sample_rate) / g);
    const std::complex<double> denominator = s * s + k * s + 1.0;
    const std::complex<double> filtered = sweep.lowpass ? 1.0 / denominator : s * s / denominator;
    const std::complex<double> blended = filtered * static_cast<double>(sweep.amount) + (1.0 - sweep.amount);
    return 20.0 * std::log10(std::abs(blended));
}

// Gain in dB measured on a sine: one second to settle, the next second (whole cycles) measured.
double measured_gain_db(float setting, float resonance, double frequency, double sample_rate = kRate) {
    TiltFilterEffect tilt(static_cast<float>(sample_rate));
    tilt.set_cutoff(setting);
    tilt.set_resonance(resonance);
    const auto second = static_cast<std::size_t>(sample_rate);
    const std::vector<float> input = test::sine(frequency, sample_rate, 2 * second, 0.5);
    const std::vector<float> out = test::run_mono(tilt, input);
    return test::to_db(test::goertzel_amplitude(out.data() + second, second, frequency, sample_rate) / 0.5);
}

TEST(TiltFilterEffect, SweepMapsTheKnobOntoLowPassAndHighPassSides) {
    const Sweep low = sweep_for(0.0f);
    EXPECT_TRUE(low.lowpass);
    EXPECT_FLOAT_EQ(low.amount, 1.0f);
    EXPECT_FLOAT_EQ(low.frequency, 80.0f);
    const Sweep high = sweep_for(1.0f);
    EXPECT_FALSE(high.lowpass);
    EXPECT_FLOAT_EQ(high.amount, 1.0f);
    EXPECT_NEAR(high.frequency, 8000.0f, 0.01f);
    const Sweep quarter = sweep_for(0.25f);
    EXPECT_FLOAT_EQ(quarter.amount, 0.5f);
    EXPECT_NEAR(quarter.frequency, 1264.9f, 0.05f);
    const Sweep three_quarters = sweep_for(0.75f);
    EXPECT_FLOAT_EQ(three_quarters.amount, 0.5f);
    EXPECT_NEAR(three_quarters.frequency, 400.0f, 0.01f);
    EXPECT_FLOAT_EQ(q_for(0.0f), 0.5f);
    EXPECT_FLOAT_EQ(q_for(1.0f), 8.5f);
}

TEST(TiltFilterEffect, CentreAndItsDeadBandPassTheInputUnchanged) {
    const std::vector<float> noise = test::white_noise(10000, 3);
    for (const float setting : {0.5f, 0.5004f, 0.4996f}) {
        SCOPED_TRACE(setting);
        TiltFilterEffect tilt(kRateF);
        tilt.set_cutoff(setting);
        tilt.set_resonance(1.0f);
        const Stereo out = test::run_stereo(tilt, noise, noise);
        EXPECT_TRUE(test::bit_identical(out.left, noise));
        EXPECT_TRUE(test::bit_identical(out.right, noise));
    }
    TiltFilterEffect active(kRateF);
    active.set_cutoff(0.5006f);
    EXPECT_FALSE(test::bit_identical(test::run_mono(active, noise), noise));
}

struct ResponseCase {
    float setting;
    float resonance;
    std::vector<double> frequencies;
};

// Measured gains match the filter's designed response across both sides of the knob, with and without
// resonance, within 0.1 dB (0.3 dB in the deep stop band).
TEST(TiltFilterEffect, MeasuredResponseMatchesTheDesignedResponse) {
    const std::vector<ResponseCase> cases = {
        {0.0f, 0.0f, {20, 40, 80, 160, 640, 1280, 5000}},
        {0.0f, 1.0f, {40, 70, 80, 90, 160}},
        {0.25f, 0.0f, {100, 1265, 5000, 15000}},
        {0.75f, 0.0f, {50, 400, 3000}},
        {1.0f, 0.0f, {500, 1000, 2000, 8000, 12000, 16000}},
        {1.0f, 1.0f, {4000, 8000, 10000}},
    };
    for (const ResponseCase& c : cases) {
        for (const double frequency : c.frequencies) {
            SCOPED_TRACE(testing::Message() << "setting " << c.setting << " resonance " << c.resonance
                                            << " at " << frequency << " Hz");
            const double designed = designed_gain_db(c.setting, c.resonance, frequency, kRate);
            const double tolerance = designed < -30.0 ? 0.3 : 0.1;
            EXPECT_NEAR(measured_gain_db(c.setting, c.resonance, frequency), designed, tolerance);
        }
    }
}

// Fully turned, the knob gives a second-order slope of 12 dB per octave on the side it cuts: below 8 kHz at
// the top end, above 80 Hz at the bottom; the blend halfway leaves the dry half as a −6 dB shelf.
TEST(TiltFilterEffect, SlopesAtBothEndsAreTwelveDecibelsPerOctave) {
    const double low_end = measured_gain_db(0.0f, 0.0f, 1280.0) - measured_gain_db(0.0f, 0.0f, 2560.0);
    EXPECT_NEAR(low_end, 12.0, 0.5);
    const double high_end = measured_gain_db(1.0f, 0.0f, 1000.0) - measured_gain_db(1.0f, 0.0f, 500.0);
    EXPECT_NEAR(high_end, 12.0, 0.5);
    // Q 0.5 puts the cutoff 6 dB down.
    EXPECT_NEAR(measured_gain_db(0.0f, 0.0f, 80.0), -6.02, 0.1);
    EXPECT_NEAR(measured_gain_db(1.0f, 0.0f, 8000.0), -6.02, 0.15);
    // Halfway on the low side: the far stop band settles on the dry half.
    EXPECT_NEAR(measured_gain_db(0.25f, 0.0f, 15000.0), -6.02, 0.3);
    EXPECT_NEAR(measured_gain_db(0.25f, 0.0f, 50.0), 0.0, 0.05);
}

TEST(TiltFilterEffect, ResonancePeaksAtTheCutoff) {
    const double peak = measured_gain_db(0.0f, 1.0f, 80.0);
    EXPECT_NEAR(peak, 20.0 * std::log10(8.5), 0.3);
    EXPECT_GT(peak, measured_gain_db(0.0f, 1.0f, 60.0));
    EXPECT_GT(peak, measured_gain_db(0.0f, 1.0f, 110.0));
    TiltFilterEffect tilt(kRateF);
    tilt.set_cutoff(0.0f);
    tilt.set_resonance(1.0f);
    test::run_mono(tilt, test::white_noise(44100));
    EXPECT_NEAR(tilt.left().k(), 0.1176f, 1e-4f);
}

TEST(TiltFilterEffect, FrequencyIsLimitedBelowNyquistAtLowRates) {
    TiltFilterEffect tilt(22050.0f);
    tilt.set_cutoff(0.49f);  // would be about 18 kHz
    test::run_mono(tilt, test::white_noise(22050));
    EXPECT_FLOAT_EQ(tilt.left().cached_cutoff(), 9922.5f);
    EXPECT_THROW(TiltFilterEffect(40.0f), std::invalid_argument);
}

TEST(TiltFilterEffect, KnobGlidesOverThirtyMilliseconds) {
    TiltFilterEffect tilt(kRateF);
    tilt.set_cutoff(0.0f);
    test::run_mono(tilt, test::white_noise(1323));  // 30 ms
    // One time constant: the setting is at 0.5 × e^−1, which puts the low-pass at about 609 Hz.
    const double expected = 80.0 * std::pow(250.0, 2.0 * 0.5 * std::exp(-1.0));
    EXPECT_NEAR(tilt.left().cached_cutoff(), expected, expected * 0.02);
}

TEST(TiltFilterEffect, NonFiniteInputSilencesAndRestartsTheFilter) {
    TiltFilterEffect tilt(kRateF);
    TiltFilterEffect reference(kRateF);
    for (TiltFilterEffect* t : {&tilt, &reference}) {
        t->set_cutoff(0.1f);
        t->set_resonance(0.7f);
    }
    const std::vector<float> before = test::white_noise(5000, 2);
    test::run_mono(tilt, before);
    test::run_mono(reference, before);
    EXPECT_EQ(tilt.process(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    reference.reset();
    EXPECT_EQ(reference.process(0.0f), 0.0f);
    const std::vector<float> after = test::white_noise(5000, 3);
    EXPECT_TRUE(test::bit_identical(test::run_mono(tilt, after), test::run_mono(reference, after)));

    // Inside the dead band the filter is bypassed, and a non-finite sample still comes out as silence.
    TiltFilterEffect neutral(kRateF);
    EXPECT_EQ(neutral.process(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(neutral.process(0.25f), 0.25f);
}

TEST(TiltFilterEffect, SettingsAreClampedAndNaNIsRefused) {
    TiltFilterEffect tilt(kRateF);
    EXPECT_EQ(tilt.get_cutoff(), 0.5f);
    EXPECT_EQ(tilt.get_resonance(), 0.0f);
    tilt.set_cutoff(-3.0f);
    tilt.set_resonance(9.0f);
    EXPECT_EQ(tilt.get_cutoff(), 0.0f);
    EXPECT_EQ(tilt.get_resonance(), 1.0f);
    tilt.set_cutoff(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(tilt.get_cutoff(), 0.0f);
    // The coefficients a fresh filter holds: 1 kHz at Q 0.5.
    EXPECT_FLOAT_EQ(tilt.left().g(), std::tan(std::numbers::pi_v<float> * 1000.0f / kRateF));
    EXPECT_FLOAT_EQ(tilt.left().k(), 2.0f);
}

TEST(TiltFilterEffect, ProcessingNeverAllocates) {
    TiltFilterEffect tilt(kRateF);
    tilt.set_cutoff(0.2f);
    const std::vector<float> input = test::white_noise(10000);
    test::AllocationScope scope;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (i == 5000) {
            tilt.set_cutoff(0.95f);
            tilt.reset();
        }
        tilt.process_stereo(input[i], -input[i]);
        tilt.process(input[i]);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
}

TEST(TiltFilterEffect, OutputStaysFiniteAtEveryExtreme) {
    const std::vector<float> noise = test::white_noise(22050, 9, 1.0f);
    for (const float sample_rate : {44.5f, 8000.0f, 44100.0f, 192000.0f}) {
        for (const float cutoff : {0.0f, 0.4999f, 0.5006f, 1.0f}) {
            for (const float resonance : {0.0f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << sample_rate << " " << cutoff << " " << resonance);
                TiltFilterEffect tilt(sample_rate);
                tilt.set_cutoff(cutoff);
                tilt.set_resonance(resonance);
                const Stereo out = test::run_stereo(tilt, noise, noise);
                EXPECT_TRUE(test::all_finite(out.left));
                EXPECT_TRUE(test::all_finite(out.right));
                EXPECT_LT(test::peak(out.left), 60.0);
            }
        }
    }
}

}  // namespace
}  // namespace velmo::effects
