/*
 * Holds the stereo saturation and the tanh limiter to their contracts through their public calls.
 * The saturation tests run a sample at a time through one side or both, then check exact output,
 * settings, spectrum, bounds or memory use. Spectral checks go through measure_sine, which lets
 * the filters settle before it splits the power into harmonics and aliases. Where two saturations
 * are compared, they are built alike and must agree exactly, so what one carries over from earlier
 * samples shows up as a mismatch. The limiter tests cover its law, its threshold range and its
 * extreme inputs.
 */
#include "effects/saturation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/shaper_measurements.h"
#include "effects/soft_limiter.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::effects {
namespace {

// measure_sine defaults to the same rate, so the frequencies noted beside the bins hold: 47 ×
// 44100 / 4096 is about 506 Hz. A loop of 44100 frames lasts one second.
constexpr float kRate = 44100.0f;

TEST(TubeSaturationTest, ZeroMixPassesTheInputExactly) {
    // The arguments after the rate are drive, warmth and mix. Drive and warmth are at full here,
    // so any trace of the wet signal would break the exact comparison.
    TubeSaturation saturation(kRate, 1.0f, 1.0f, 0.0f);
    const std::vector<float> input = test::white_noise(2048, 1, 2.0f);
    for (float sample : input) {
        const dsp::StereoFrame out = saturation.process_stereo(sample, -sample);
        ASSERT_EQ(out.left, sample);
        ASSERT_EQ(out.right, -sample);
    }
    // Turning the mix down glides; once the glide reaches 0 the input passes exactly again.
    TubeSaturation gliding(kRate, 0.5f, 0.5f, 1.0f);
    gliding.set_mix(0.0f);
    for (int i = 0; i < 44100; ++i) {
        gliding.process(0.3f);
    }
    // Exact equality means the glide has to land on 0; a mix that only came close to it would
    // leave some wet signal in.
    EXPECT_EQ(gliding.process(0.3f), 0.3f);
}

TEST(TubeSaturationTest, PlainArctangentAtZeroDriveWithoutOversampling) {
    TubeSaturation saturation(kRate, 0.0f, 0.0f, 1.0f);
    saturation.set_oversampling_mode(0);
    // With drive and warmth at 0 the first sample gives 2/π × atan(0.5), about 0.295. Only that
    // sample shows the bare curve, as the DC blocker has no past yet.
    EXPECT_NEAR(saturation.process(0.5f), 2.0 / test::kPi * std::atan(0.5), 1e-6);
    // The DC blocker then lets the constant decay.
    float y = 1.0f;
    for (int i = 0; i < 44100; ++i) {
        y = saturation.process(0.5f);
    }
    EXPECT_LT(std::fabs(y), 1e-4f);
}

TEST(TubeSaturationTest, OversamplingModeIsReportedAsZeroTwoOrFour) {
    TubeSaturation saturation(kRate, 0.3f, 0.4f, 0.5f);
    EXPECT_EQ(saturation.get_oversampling_mode(), 4);
    // Pairs of the value stored and the mode reported: 0 and 2 stand for themselves, the other
    // values tried count as 4.
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> cases = {
        {1, 4}, {2, 2}, {0, 0}, {3, 4}, {255, 4}};
    for (const auto& [stored, reported] : cases) {
        saturation.set_oversampling_mode(stored);
        EXPECT_EQ(saturation.get_oversampling_mode(), reported) << int(stored);
        // The getter must answer right after the setter, but the side's own mode is checked only
        // once a sample has run.
        saturation.process(0.1f);
        EXPECT_EQ(saturation.left().oversampling_mode(), reported) << int(stored);
    }
}

TEST(TubeSaturationTest, SettersClampAndIgnoreNan) {
    TubeSaturation saturation(kRate, 5.0f, -1.0f, 2.0f);
    EXPECT_EQ(saturation.get_drive(), 1.0f);
    EXPECT_EQ(saturation.get_warmth(), 0.0f);
    EXPECT_EQ(saturation.get_mix(), 1.0f);
    saturation.set_drive(-3.0f);
    saturation.set_warmth(3.0f);
    // The mix stands at 1 after clamping, so a NaN taken as 0 would show.
    saturation.set_mix(NAN);
    EXPECT_EQ(saturation.get_drive(), 0.0f);
    EXPECT_EQ(saturation.get_warmth(), 1.0f);
    EXPECT_EQ(saturation.get_mix(), 1.0f);
}

TEST(TubeSaturationTest, NonFiniteInputGivesSilenceAndAFreshStart) {
    TubeSaturation saturation(kRate, 0.8f, 0.6f, 1.0f);
    TubeSaturation fresh(kRate, 0.8f, 0.6f, 1.0f);
    const std::vector<float> signal = test::sine(300.0, kRate, 2000, 0.7);
    for (float sample : signal) {
        saturation.process(sample);
    }
    EXPECT_EQ(saturation.process(NAN), 0.0f);
    EXPECT_EQ(saturation.left().dc_input(), 0.0f);
    EXPECT_EQ(saturation.left().dc_output(), 0.0f);
    // The fresh instance has heard nothing yet, so 2000 equal samples mean the NaN cleared
    // everything the earlier tone left behind, beyond the two DC blocker values read above.
    for (float sample : signal) {
        ASSERT_EQ(saturation.process(sample), fresh.process(sample));
    }
}

TEST(TubeSaturationTest, HarmonicsRiseWithDriveAndWarmthAddsEvenOnes) {
    // 47 does not divide 4096, so a harmonic folded once at Nyquist misses the harmonic bins: the
    // 44th, at 2068, lands on 2028, while the 43rd sits at 2021.
    constexpr std::size_t kBin = 47;  // about 506 Hz
    // Lies below the lowest value harmonic_db can give here, so the first drive passes and each
    // later one must beat its predecessor by 3 dB.
    double previous = -400.0;
    for (float drive : {0.0f, 0.3f, 0.6f, 1.0f}) {
        TubeSaturation saturation(kRate, drive, 0.0f, 1.0f);
        const auto content = test::measure_sine([&](float x) { return saturation.process(x); }, kBin, 0.25);
        const double harmonics = test::harmonic_db(content);
        EXPECT_GT(harmonics, previous + 3.0) << "drive " << drive;
        previous = harmonics;
        // Without warmth the curve is odd-symmetric: no even harmonics.
        EXPECT_LT(10.0 * std::log10(std::max(content.even, 1e-30) / content.fundamental), -80.0);
    }
    previous = -400.0;
    for (float warmth : {0.25f, 0.5f, 1.0f}) {
        TubeSaturation saturation(kRate, 0.5f, warmth, 1.0f);
        const auto content = test::measure_sine([&](float x) { return saturation.process(x); }, kBin, 0.25);
        // There is no floor under the even power here: none at all would give minus infinity and
        // fail the first comparison.
        const double even = 10.0 * std::log10(content.even / content.fundamental);
        EXPECT_GT(even, previous + 3.0) << "warmth " << warmth;
        previous = even;
    }
}

TEST(TubeSaturationTest, OversamplingAliasesLessThanAPlainTanh) {
    constexpr std::size_t kBin = 373;  // about 4 kHz
    for (float drive : {0.5f, 1.0f}) {
        const float gain = 1.0f + 7.0f * drive;
        const auto plain = test::measure_sine([gain](float x) { return std::tanh(gain * x); }, kBin, 0.9);
        // Carries the level to beat from step to step: mode 0 is held against the tanh, mode 2
        // against mode 0, and mode 4 against mode 2. The modes must therefore run in rising order.
        double previous_db = test::alias_db(plain);
        // Each step up in oversampling must fold back clearly less than the one before.
        for (std::uint8_t mode : {0, 2, 4}) {
            TubeSaturation saturation(kRate, drive, 0.5f, 1.0f);
            saturation.set_oversampling_mode(mode);
            const auto content =
                test::measure_sine([&](float x) { return saturation.process(x); }, kBin, 0.9);
            const double alias = test::alias_db(content);
            if (mode == 0) {
                // Arctangent saturates more gently than tanh but still folds back comparably.
                EXPECT_GT(alias, previous_db - 15.0);
            } else {
                EXPECT_LT(alias, previous_db - 10.0) << "mode " << int(mode) << " drive " << drive;
            }
            if (mode == 4) {
                // The step-by-step limits set no ceiling for mode 0, so this ties the fourfold
                // result to the fixed tanh reference.
                EXPECT_LT(alias, test::alias_db(plain) - 25.0) << "drive " << drive;
            }
            previous_db = alias;
        }
    }
}

TEST(TubeSaturationTest, OutputStaysBoundedForAnyInputAndSetting) {
    const std::vector<float> noise = test::white_noise(44100, 21, 1.0f);
    for (float scale : {1.0f, 1000.0f, 3e38f}) {
        for (float drive : {0.0f, 1.0f}) {
            for (float warmth : {0.0f, 1.0f}) {
                for (std::uint8_t mode : {0, 2, 4}) {
                    TubeSaturation saturation(kRate, drive, warmth, 1.0f);
                    saturation.set_oversampling_mode(mode);
                    for (float sample : noise) {
                        // Only the left side is scaled, up to near the float maximum of about
                        // 3.4e38; the right must stay bounded beside it.
                        const dsp::StereoFrame out = saturation.process_stereo(sample * scale, sample);
                        ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right));
                        // The curve stays within about 1.06; the DC blocker can at most double a step and
                        // the oversampler's decimators overshoot a full-band random signal.
                        ASSERT_LE(std::fabs(out.left), 6.0f);
                        ASSERT_LE(std::fabs(out.right), 6.0f);
                    }
                }
            }
        }
    }
}

TEST(TubeSaturationTest, ModeChangeMidStreamRestartsTheOversamplerCleanly) {
    TubeSaturation saturation(kRate, 0.7f, 0.3f, 1.0f);
    const std::vector<float> signal = test::sine(1000.0, kRate, 8000, 0.8);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        if (i % 1000 == 0) {
            // Gives 0, 2, 4, 0 and so on, one mode per 1000 samples: at i = 5000, 5 % 3 × 2 is 4.
            saturation.set_oversampling_mode(static_cast<std::uint8_t>((i / 1000) % 3 * 2));
        }
        const float y = saturation.process(signal[i]);
        ASSERT_TRUE(std::isfinite(y));
        ASSERT_LE(std::fabs(y), 3.0f);
    }
}

// The pair runs through one shared oversampler; a side stepped alone must come out exactly as in the pair,
// through mode switches, the mix gliding to 0 and back, and a non-finite sample on one side.
TEST(TubeSaturationTest, BothSidesTogetherGiveExactlyWhatEachSideGivesAlone) {
    const std::vector<float> left = test::white_noise(30000, 11, 1.5f);
    const std::vector<float> right = test::white_noise(30000, 12, 0.6f);
    TubeSaturation pair(kRate, 0.6f, 0.5f, 0.8f);
    TubeSaturation alone(kRate, 0.6f, 0.5f, 0.8f);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Both instances take each change before either runs that frame. The mix gets 12,000
        // frames to reach 0 before it is raised again.
        for (TubeSaturation* saturation : {&pair, &alone}) {
            if (i == 4000) {
                saturation->set_oversampling_mode(2);
            } else if (i == 8000) {
                saturation->set_oversampling_mode(4);
                saturation->set_mix(0.0f);
            } else if (i == 20000) {
                saturation->set_mix(0.7f);
                saturation->set_drive(1.0f);
            }
        }
        const float in_right = i == 25000 ? NAN : right[i];
        const dsp::StereoFrame together = pair.process_stereo(left[i], in_right);
        // Here the sides advance in separate calls, left then right. The left must also match at
        // frame 25000, where only the right receives NaN.
        ASSERT_EQ(together.left, alone.process_channel(effects::Channel::left, left[i])) << i;
        ASSERT_EQ(together.right, alone.process_channel(effects::Channel::right, in_right)) << i;
    }
}

TEST(TubeSaturationTest, ProcessingDoesNotAllocate) {
    TubeSaturation saturation(kRate, 0.3f, 0.4f, 0.5f);
    SoftLimiter soft_limiter(0.5f);
    const std::vector<float> input = test::white_noise(4096, 9);
    // Counting starts after the objects and the input are built, so only the setter and the
    // processing calls are measured.
    test::AllocationScope scope;
    for (float sample : input) {
        saturation.set_drive(std::fabs(sample));
        saturation.process_stereo(sample, sample);
        soft_limiter.process_stereo(sample, sample);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
}

TEST(SoftLimiterTest, ThresholdShapesTheTanhLaw) {
    SoftLimiter soft_limiter(0.5f);
    // The law is threshold × tanh(x / threshold): 10 / 0.5 gives tanh(20), practically 1, so the
    // output is 0.5. An input of 0.1 gives 0.5 × tanh(0.2), about 0.0987.
    EXPECT_NEAR(soft_limiter.process(10.0f), 0.5f * std::tanh(20.0f), 1e-7);
    EXPECT_NEAR(soft_limiter.process(0.1f), 0.0987, 1e-4);
    EXPECT_EQ(soft_limiter.inverse_threshold(), 2.0f);
    const dsp::StereoFrame out = soft_limiter.process_stereo(-10.0f, 0.1f);
    EXPECT_NEAR(out.left, -0.5f, 1e-6);
    EXPECT_NEAR(out.right, 0.0987, 1e-4);

    SoftLimiter plain;
    EXPECT_EQ(plain.threshold(), 1.0f);
    EXPECT_FLOAT_EQ(plain.process(0.7f), std::tanh(0.7f));
}

TEST(SoftLimiterTest, ThresholdIsClampedAndNonFiniteOnesIgnored) {
    SoftLimiter soft_limiter(0.5f);
    soft_limiter.set_threshold(0.0f);
    EXPECT_EQ(soft_limiter.threshold(), 0.001f);
    EXPECT_EQ(soft_limiter.inverse_threshold(), 1.0f / 0.001f);
    // Starting from the lower limit tells ignoring from clamping: a clamped infinity would read 1,
    // as the 7 does below.
    soft_limiter.set_threshold(INFINITY);
    EXPECT_EQ(soft_limiter.threshold(), 0.001f);
    soft_limiter.set_threshold(NAN);
    EXPECT_EQ(soft_limiter.threshold(), 0.001f);
    soft_limiter.set_threshold(7.0f);
    EXPECT_EQ(soft_limiter.threshold(), 1.0f);
}

TEST(SoftLimiterTest, OutputNeverExceedsTheThreshold) {
    for (float threshold : {0.001f, 0.25f, 1.0f}) {
        SoftLimiter soft_limiter(threshold);
        for (float x : {0.0f, 1e-3f, 0.5f, 3.0f, -1e30f, 3e38f, INFINITY, -INFINITY, NAN}) {
            const float y = soft_limiter.process(x);
            ASSERT_TRUE(std::isfinite(y)) << x;
            // Equality is allowed because tanh rounds to exactly 1 for large inputs, which puts
            // the output right on the threshold.
            ASSERT_LE(std::fabs(y), threshold) << x;
        }
    }
    EXPECT_EQ(SoftLimiter(0.5f).process(NAN), 0.0f);
}

}  // namespace
}  // namespace velmo::effects
