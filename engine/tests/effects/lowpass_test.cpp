/*
 * Checks the low-pass effect from the outside by feeding it sines, constants, noise and silence
 * and judging what comes back. The frequency tests rest on measured_gain, which builds a new
 * filter for each point, lets it settle and reads one frequency with a Goertzel sum, so points
 * share no state. The other tests look at clamping, recovery from non-finite input, channel
 * separation, stability and heap use. A setter changes the stored setting at once, but the
 * smoothed cutoff follows while samples are processed.
 */
#include "effects/lowpass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::effects {
namespace {

constexpr float kRate = 44100.0f;

// Gain of the filter at one frequency, measured with a sine small enough that both tanh stages are linear.
double measured_gain(float cutoff, float resonance, double frequency) {
    LowpassFilterEffect filter(kRate, cutoff, resonance);
    constexpr double kAmplitude = 1e-3;
    // The first 8192 samples, about 186 ms, are thrown away so that the switch-on transient does
    // not leak into the reading. The next 16384 samples, about 372 ms, still hold some 4.6 cycles
    // of 12.5 Hz, the lowest frequency of the model comparison.
    const std::size_t settle = 8192;
    const std::size_t measure = 16384;
    const std::vector<float> input = test::sine(frequency, kRate, settle + measure, kAmplitude);
    std::vector<float> output(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        output[i] = filter.process(input[i]);
    }
    return test::goertzel_amplitude(output.data() + settle, measure, frequency, kRate) / kAmplitude;
}

TEST(LowpassFilterTest, MeasuredResponseFollowsTheTwoPoleModelAcrossTheRange) {
    for (float cutoff : {50.0f, 200.0f, 1000.0f, 5000.0f, 12000.0f}) {
        for (float resonance : {0.0f, 0.5f, 0.95f}) {
            for (double ratio : {0.25, 0.5, 1.0, 1.5, 3.0}) {
                const double frequency = cutoff * ratio;
                // Points at or above 19845 Hz are left out because a sine over half the sample
                // rate would alias. With a 12000 Hz cutoff, ratio 1.5 gives 18000 Hz and is
                // measured, while ratio 3 gives 36000 Hz and is skipped.
                if (frequency >= 0.45 * kRate) {
                    continue;
                }
                const double expected =
                    std::abs(LowpassFilterEffect::small_signal_response(kRate, cutoff, resonance, frequency));
                const double measured = measured_gain(cutoff, resonance, frequency);
                EXPECT_NEAR(test::to_db(measured), test::to_db(expected), 0.2)
                    << "cutoff " << cutoff << " resonance " << resonance << " at " << frequency << " Hz";
            }
        }
    }
}

TEST(LowpassFilterTest, WithoutResonanceEachStageIsThreeDecibelsDownAtTheCutoff) {
    // Two equal one-pole stages: the cascade is −3 dB a little below the cutoff and −6 dB at it.
    for (float cutoff : {50.0f, 200.0f, 1000.0f, 3000.0f}) {
        const double at_cutoff = test::to_db(measured_gain(cutoff, 0.0f, cutoff));
        EXPECT_NEAR(at_cutoff, -6.0, 0.5) << "cutoff " << cutoff;
        // Find the −3 dB point on a 1/48-octave grid below the cutoff.
        double frequency = cutoff;
        // Two ideal one-pole stages reach −3 dB at about 0.64 of the cutoff, so the walk down from
        // −6 dB takes around 31 steps, each with its own filter and full measurement.
        while (test::to_db(measured_gain(cutoff, 0.0f, frequency)) < -3.0) {
            frequency /= std::pow(2.0, 1.0 / 48.0);
        }
        EXPECT_GT(frequency / cutoff, 0.55) << "cutoff " << cutoff;
        EXPECT_LT(frequency / cutoff, 0.75) << "cutoff " << cutoff;
        // Well above the cutoff the two poles roll off at about 12 dB per octave.
        if (cutoff * 8.0f > 0.4f * kRate) {
            continue;
        }
        // The two points lie one octave apart. The ideal gains are 1/65 and 1/17, which differ by
        // about −11.7 dB, so the slope has almost reached its limit of −12 dB.
        const double slope = test::to_db(measured_gain(cutoff, 0.0f, cutoff * 8.0)) -
                             test::to_db(measured_gain(cutoff, 0.0f, cutoff * 4.0));
        EXPECT_NEAR(slope, -12.0, 1.5) << "cutoff " << cutoff;
    }
}

TEST(LowpassFilterTest, ResonancePeakGrowsWithResonance) {
    // The resonance feeds the output back negatively, as in a ladder filter: the pass band drops by
    // 1 / (1 + loop gain) while a peak rises near the cutoff. The peak is measured against the pass band.
    for (float cutoff : {100.0f, 500.0f, 2000.0f}) {
        double previous_peak_db = 0.0;
        for (float resonance : {0.0f, 0.3f, 0.6f, 0.95f}) {
            // Four octaves below the cutoff the response is close to flat, so this reading carries
            // the drop caused by feedback, and dividing by it leaves only the height of the peak.
            const double pass_band = measured_gain(cutoff, resonance, cutoff / 16.0);
            double peak = 0.0;
            for (double frequency = cutoff / 4.0; frequency < cutoff * 4.0;
                 frequency *= std::pow(2.0, 1.0 / 24.0)) {
                peak = std::max(peak, measured_gain(cutoff, resonance, frequency));
            }
            const double peak_db = test::to_db(peak / pass_band);
            // Without resonance the gain falls steadily, so the highest gain sits at the lowest
            // swept frequency and the ratio comes out slightly below 0 dB. The later values must
            // each beat the one before by 0.25 dB, which needs the resonance list in ascending
            // order.
            if (resonance == 0.0f) {
                EXPECT_LE(peak_db, 0.05) << "no peak without resonance, cutoff " << cutoff;
            } else {
                EXPECT_GT(peak_db, previous_peak_db + 0.25)
                    << "cutoff " << cutoff << " resonance " << resonance;
            }
            previous_peak_db = peak_db;
        }
        EXPECT_GT(previous_peak_db, 1.0) << "full resonance peaks clearly, cutoff " << cutoff;
    }
}

TEST(LowpassFilterTest, FullyOpenFilterSettlesAtTheOutputSaturationOfAConstant) {
    LowpassFilterEffect filter(kRate, 20000.0f, 0.0f);
    float y = 0.0f;
    for (int i = 0; i < 200; ++i) {
        y = filter.process(0.5f);
    }
    // One tanh of 0.5 gives about 0.4621. A second saturation acting on the settled value would
    // give about 0.4318 and miss the tolerance.
    EXPECT_NEAR(y, std::tanh(0.5f), 1e-6);
}

TEST(LowpassFilterTest, SettersClampAndIgnoreNan) {
    LowpassFilterEffect filter(kRate, 1000.0f, 0.2f);
    filter.set_cutoff_freq(30000.0f);
    EXPECT_EQ(filter.get_cutoff_freq(), 20000.0f);
    filter.set_cutoff_freq(5.0f);
    EXPECT_EQ(filter.get_cutoff_freq(), 20.0f);
    filter.set_resonance(2.0f);
    EXPECT_EQ(filter.get_resonance(), 0.95f);
    filter.set_resonance(-1.0f);
    EXPECT_EQ(filter.get_resonance(), 0.0f);
    // NaN must leave the stored values alone, so the expected 20 and 0 are simply what the
    // previous setters left behind; moving these lines changes the expectations.
    filter.set_cutoff_freq(NAN);
    filter.set_resonance(NAN);
    EXPECT_EQ(filter.get_cutoff_freq(), 20.0f);
    EXPECT_EQ(filter.get_resonance(), 0.0f);

    LowpassFilterEffect clamped_at_birth(kRate, 1e9f, 7.0f);
    EXPECT_EQ(clamped_at_birth.get_cutoff_freq(), 20000.0f);
    EXPECT_EQ(clamped_at_birth.get_resonance(), 0.95f);

    LowpassFilterControl control(filter);
    control.set_cutoff_freq(440.0f);
    control.set_resonance(0.5f);
    EXPECT_EQ(filter.get_cutoff_freq(), 440.0f);
    EXPECT_EQ(control.get_resonance(), 0.5f);
}

TEST(LowpassFilterTest, CutoffChangeGlidesOverThirtyMilliseconds) {
    LowpassFilterEffect filter(kRate, 20000.0f, 0.0f);
    filter.set_cutoff_freq(200.0f);
    const int time_constant = static_cast<int>(std::lround(0.03 * kRate));
    // The input is irrelevant here; each call advances the smoother by one sample. After 1323
    // samples the cutoff should be about 7484 Hz, with 1 % allowed either way.
    for (int i = 0; i < time_constant; ++i) {
        filter.process(0.0f);
    }
    // One time constant covers 1 − 1/e of the way.
    const double expected = 200.0 + (20000.0 - 200.0) * std::exp(-1.0);
    EXPECT_NEAR(filter.left().cutoff_smoothed().current(), expected, 0.01 * expected);
    for (int i = 0; i < 20 * time_constant; ++i) {
        filter.process(0.0f);
    }
    // Exact equality holds only if the smoother lands on its target instead of creeping towards it
    // for ever.
    EXPECT_EQ(filter.left().cutoff_smoothed().current(), 200.0f);
}

TEST(LowpassFilterTest, NonFiniteInputGivesSilenceAndARestartFromRest) {
    for (float bad : {INFINITY, -INFINITY, NAN}) {
        LowpassFilterEffect filter(kRate, 1000.0f, 0.5f);
        LowpassFilterEffect fresh(kRate, 1000.0f, 0.5f);
        for (int i = 0; i < 100; ++i) {
            filter.process(0.8f);
            // The fresh filter gets silence for as many samples as the other gets signal, so both
            // have advanced equally and can differ only in what their stages hold.
            fresh.process(0.0f);
        }
        EXPECT_EQ(filter.process(bad), 0.0f);
        fresh.process(0.0f);
        EXPECT_EQ(filter.left().stage1(), 0.0f);
        EXPECT_EQ(filter.left().stage2(), 0.0f);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(filter.process(0.3f), fresh.process(0.3f)) << "sample " << i;
        }
    }
}

TEST(LowpassFilterTest, ChannelsKeepSeparateStates) {
    LowpassFilterEffect filter(kRate, 800.0f, 0.9f);
    const std::vector<float> noise = test::white_noise(4096, 3, 0.9f);
    for (float sample : noise) {
        const dsp::StereoFrame out = filter.process_stereo(sample, 0.0f);
        ASSERT_EQ(out.right, 0.0f);
    }
    // A non-zero left stage proves that the noise reached the filter, so the zeros on the right
    // mean separation and not an idle effect.
    EXPECT_NE(filter.left().stage2(), 0.0f);
    EXPECT_EQ(filter.right().stage2(), 0.0f);
    EXPECT_EQ(filter.process_channel(Channel::right, 0.0f), 0.0f);
}

TEST(LowpassFilterTest, StableAndBoundedAtEverySetting) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> any_cutoff(0.0f, 25000.0f);
    for (float cutoff : {20.0f, 100.0f, 1000.0f, 5000.0f, 10000.0f, 17640.0f, 20000.0f}) {
        for (float resonance : {0.0f, 0.5f, 0.95f}) {
            for (double level : {1.0, 10.0, 1e6}) {
                LowpassFilterEffect filter(kRate, cutoff, resonance);
                const std::vector<float> burst = test::white_noise(22050, 5, static_cast<float>(level));
                for (float sample : burst) {
                    const float y = filter.process(sample);
                    ASSERT_TRUE(std::isfinite(y));
                    ASSERT_LE(std::fabs(y), 1.0f);
                }
                // After the burst the filter must come to rest on its own (no self-oscillation).
                float y = 1.0f;
                for (int i = 0; i < 44100; ++i) {
                    y = filter.process(0.0f);
                }
                EXPECT_LT(std::fabs(y), 1e-6f) << "cutoff " << cutoff << " resonance " << resonance;
            }
        }
    }
    // Cutoff and resonance jumping every block while a loud signal plays.
    LowpassFilterEffect filter(kRate, 1000.0f, 0.95f);
    const std::vector<float> loud = test::white_noise(44100, 8, 4.0f);
    for (std::size_t i = 0; i < loud.size(); ++i) {
        if (i % 64 == 0) {
            filter.set_cutoff_freq(any_cutoff(random));
            filter.set_resonance(i % 128 == 0 ? 0.95f : 0.0f);
        }
        ASSERT_TRUE(std::isfinite(filter.process(loud[i])));
    }
}

TEST(LowpassFilterTest, ProcessingDoesNotAllocate) {
    LowpassFilterEffect filter(kRate, 1000.0f, 0.5f);
    const std::vector<float> input = test::white_noise(4096, 9);
    // Counting begins here, after the filter and the input have taken their memory, so only the
    // processing loop is measured.
    test::AllocationScope scope;
    for (float sample : input) {
        filter.set_cutoff_freq(sample * 10000.0f);
        filter.process_stereo(sample, sample);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
}

}  // namespace
}  // namespace velmo::effects
