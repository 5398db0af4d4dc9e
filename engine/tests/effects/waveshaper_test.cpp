/*
 * Exercises two drive effects sample by sample: a tanh shaper with level correction, and one that
 * adds a filtered feedback loop and a DC blocker. Both run their tanh oversampled and carry state
 * between samples, so level checks feed long runs before reading a value, and spectra are measured
 * through a lambda that holds the shaper by reference. Comparisons are exact where the dry path or
 * a restart is at stake, and leave a margin where filters shape the result. Each test builds its
 * own shapers, so none inherits another's state.
 */
#include "effects/waveshaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "effects/feedback_waveshaper.h"
#include "effects/shaper_measurements.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::effects {
namespace {

constexpr float kRate = 44100.0f;

// Default settings must be an exact bypass, hence the float equality: if the dry path ran through
// the oversampler, its delay of a few samples would already make the output differ from the sample
// just fed.
TEST(WaveshaperTest, FreshShapersAreTransparent) {
    Waveshaper shaper;
    FeedbackWaveshaper feedback_shaper(kRate);
    const std::vector<float> input = test::white_noise(2048, 4, 3.0f);
    for (float sample : input) {
        ASSERT_EQ(shaper.process_sample(sample), sample);
        ASSERT_EQ(feedback_shaper.process_sample(sample), sample);
    }
    // Drive above 1 alone is not enough: without a wet share the input still passes untouched.
    shaper.set_drive(5.0f);
    feedback_shaper.set_drive(50.0f);
    for (float sample : input) {
        ASSERT_EQ(shaper.process_sample(sample), sample);
        ASSERT_EQ(feedback_shaper.process_sample(sample), sample);
    }
}

TEST(WaveshaperTest, LevelCorrectionHoldsHalfScaleAtTanhOfAHalf) {
    Waveshaper shaper(10.0f, 1.0f);
    float y = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        y = shaper.process_sample(0.5f);
    }
    EXPECT_NEAR(y, 0.4621f, 1e-4);
    for (int i = 0; i < 2000; ++i) {
        y = shaper.process_sample(1.0f);
    }
    EXPECT_NEAR(y, 0.4622f, 1e-4);
}

TEST(WaveshaperTest, SettersClamp) {
    Waveshaper shaper;
    shaper.set_drive(0.5f);
    EXPECT_EQ(shaper.get_drive(), 1.0f);
    shaper.set_drive(50.0f);
    EXPECT_EQ(shaper.get_drive(), 10.0f);
    shaper.set_mix(-1.0f);
    EXPECT_EQ(shaper.get_mix(), 0.0f);
    shaper.set_mix(NAN);
    EXPECT_EQ(shaper.get_mix(), 0.0f);

    FeedbackWaveshaper feedback_shaper(kRate);
    feedback_shaper.set_drive(500.0f);
    EXPECT_EQ(feedback_shaper.get_drive(), 100.0f);
    feedback_shaper.set_feedback(1.0f);
    EXPECT_EQ(feedback_shaper.get_feedback(), 0.98f);
    feedback_shaper.set_filter_cutoff(100.0f);
    EXPECT_EQ(feedback_shaper.get_filter_cutoff(), 200.0f);
    // At 200 Hz the exponent is −2π × 200 / 44100 = −0.0285, which gives a coefficient of about
    // 0.028. It has to follow the clamped cutoff, not the 100 Hz that was asked for.
    EXPECT_FLOAT_EQ(feedback_shaper.filter_coefficient(),
                    1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * 200.0f / kRate));
    feedback_shaper.set_filter_cutoff(1e6f);
    EXPECT_EQ(feedback_shaper.get_filter_cutoff(), 20000.0f);
    // The formula would give 1 − e^−2.85 = 0.94 at 20 kHz, so this value shows the separate
    // ceiling of 0.9 on the coefficient.
    EXPECT_EQ(feedback_shaper.filter_coefficient(), 0.9f);
    feedback_shaper.set_filter_cutoff(NAN);
    EXPECT_EQ(feedback_shaper.get_filter_cutoff(), 20000.0f);

    // The constructor has to clamp as the setters do. Drive, feedback and cutoff start below their
    // ranges and mix above its own, so each lands on a limit.
    FeedbackWaveshaper built(kRate, 0.0f, -2.0f, 50.0f, 3.0f);
    EXPECT_EQ(built.get_drive(), 1.0f);
    EXPECT_EQ(built.get_feedback(), 0.0f);
    EXPECT_EQ(built.get_filter_cutoff(), 200.0f);
    EXPECT_EQ(built.get_mix(), 1.0f);
}

TEST(WaveshaperTest, WithoutFeedbackTheLoopShaperBlocksDc) {
    FeedbackWaveshaper shaper(kRate, 8.0f, 0.0f, 2000.0f, 1.0f);
    // The step comes through (after the oversampler's few samples of delay) and then decays away.
    float onset = 0.0f;
    for (int i = 0; i < 64; ++i) {
        // Keeps the largest output of the first 64 samples, because the delay makes the very first
        // ones too small to show the step.
        onset = std::fmax(onset, shaper.process_sample(0.4f));
    }
    EXPECT_GT(onset, 0.1f);
    float y = onset;
    // Four seconds of the same constant input give the slow DC blocker time to decay below 1e-4.
    for (int i = 0; i < 4 * 44100; ++i) {
        y = shaper.process_sample(0.4f);
    }
    EXPECT_LT(std::fabs(y), 1e-4f);
}

// Long runs at high drive first fill the filters, the envelope and the feedback path, so the
// restart has something to clear. One NaN or infinity left in the loop would otherwise come back
// with every later sample.
TEST(WaveshaperTest, NonFiniteInputGivesSilenceAndAFreshStart) {
    Waveshaper shaper(6.0f, 1.0f);
    FeedbackWaveshaper feedback_shaper(kRate, 30.0f, 0.9f, 3000.0f, 1.0f);
    const std::vector<float> signal = test::sine(220.0, kRate, 3000, 0.8);
    for (float sample : signal) {
        shaper.process_sample(sample);
        feedback_shaper.process_sample(sample);
    }
    EXPECT_EQ(shaper.process_sample(NAN), 0.0f);
    EXPECT_EQ(feedback_shaper.process_sample(INFINITY), 0.0f);
    EXPECT_EQ(feedback_shaper.envelope(), 0.0f);
    EXPECT_EQ(feedback_shaper.filter_state(), 0.0f);

    Waveshaper fresh(6.0f, 1.0f);
    FeedbackWaveshaper fresh_feedback(kRate, 30.0f, 0.9f, 3000.0f, 1.0f);
    for (float sample : signal) {
        // Exact equality with newly built shapers covers the state that has no accessor, such as
        // the oversampler's history: a single leftover value there could show up as a difference.
        ASSERT_EQ(shaper.process_sample(sample), fresh.process_sample(sample));
        ASSERT_EQ(feedback_shaper.process_sample(sample), fresh_feedback.process_sample(sample));
    }
}

TEST(WaveshaperTest, HarmonicsRiseWithDrive) {
    constexpr std::size_t kBin = 47;    // about 506 Hz: many harmonics below Nyquist
    constexpr double kAmplitude = 0.1;  // small enough that the lowest drives stay nearly linear
    // Starts far below any real reading, so the first drive passes easily and each later one must
    // beat its predecessor by the margin.
    double previous = -400.0;
    for (float drive : {1.5f, 3.0f, 6.0f, 10.0f}) {
        Waveshaper shaper(drive, 1.0f);
        const auto content =
            test::measure_sine([&](float x) { return shaper.process_sample(x); }, kBin, kAmplitude);
        const double harmonics = test::harmonic_db(content);
        EXPECT_GT(harmonics, previous + 5.0) << "drive " << drive;
        previous = harmonics;
    }
    previous = -400.0;
    for (float drive : {2.0f, 10.0f, 40.0f, 100.0f}) {
        FeedbackWaveshaper shaper(kRate, drive, 0.5f, 2000.0f, 1.0f);
        const auto content =
            test::measure_sine([&](float x) { return shaper.process_sample(x); }, kBin, kAmplitude);
        const double harmonics = test::harmonic_db(content);
        EXPECT_GT(harmonics, previous + 2.0) << "feedback shaper drive " << drive;
        previous = harmonics;
    }
}

// tanh is odd, so it adds odd harmonics only. The 5th, near 20.1 kHz, still fits below 22.05 kHz,
// while the 7th, near 28.1 kHz, folds back to about 16 kHz and counts as an alias.
TEST(WaveshaperTest, OversamplingAliasesLessThanAPlainTanh) {
    constexpr std::size_t kBin = 373;  // about 4 kHz: the 7th harmonic and up fold back below Nyquist
    for (float drive : {4.0f, 10.0f}) {
        Waveshaper shaper(drive, 1.0f);
        // Gives the plain tanh the same level correction as the shaper, about 0.479 at drive 4, so
        // that the two differ in oversampling and not in gain.
        const float level = std::tanh(0.5f) / std::tanh(0.5f * drive);
        const auto plain =
            test::measure_sine([&](float x) { return level * std::tanh(drive * x); }, kBin, 0.9);
        const auto oversampled =
            test::measure_sine([&](float x) { return shaper.process_sample(x); }, kBin, 0.9);
        const double plain_db = test::alias_db(plain);
        const double oversampled_db = test::alias_db(oversampled);
        RecordProperty("alias_db_plain_drive_" + std::to_string(static_cast<int>(drive)), plain_db);
        RecordProperty("alias_db_oversampled_drive_" + std::to_string(static_cast<int>(drive)),
                       oversampled_db);
        EXPECT_LT(oversampled_db, plain_db - 20.0) << "drive " << drive;
    }
    // The loop shaper's tanh runs oversampled too; with the loop open it must alias less than a plain tanh
    // at the same drive.
    FeedbackWaveshaper loop(kRate, 20.0f, 0.0f, 2000.0f, 1.0f);
    const auto plain = test::measure_sine([](float x) { return std::tanh(20.0f * x); }, kBin, 0.9);
    const auto oversampled = test::measure_sine([&](float x) { return loop.process_sample(x); }, kBin, 0.9);
    EXPECT_LT(test::alias_db(oversampled), test::alias_db(plain) - 15.0);
}

TEST(WaveshaperTest, OutputStaysBoundedForAnyInputAndSetting) {
    const std::vector<float> noise = test::white_noise(44100, 12, 1.0f);
    // 3e38 lies just under the largest float, about 3.4e38: the samples are still finite, but
    // multiplying them by a drive of 3 can overflow.
    for (float scale : {1.0f, 100.0f, 1e30f, 3e38f}) {
        for (float drive : {1.01f, 3.0f, 10.0f}) {
            Waveshaper shaper(drive, 1.0f);
            // The shaper itself stays within its level correction n = tanh(0.5) / tanh(0.5 × drive) (about
            // 1 at the lowest drive); the oversampler's half-band decimators can overshoot a full-band random
            // signal by up to about three times its peak.
            const float level = std::tanh(0.5f) / std::tanh(0.5f * drive);
            // The bound shrinks as drive grows: about 3.5 × 0.99 = 3.47 at drive 1.01, but 3.5 ×
            // 0.462 = 1.62 at drive 10.
            for (float sample : noise) {
                const float y = shaper.process_sample(sample * scale);
                ASSERT_TRUE(std::isfinite(y)) << "drive " << drive << " scale " << scale;
                ASSERT_LE(std::fabs(y), 3.5f * level) << "drive " << drive << " scale " << scale;
            }
        }
        for (float drive : {1.01f, 10.0f, 100.0f}) {
            for (float feedback : {0.0f, 0.5f, 0.98f}) {
                for (float cutoff : {200.0f, 20000.0f}) {
                    FeedbackWaveshaper shaper(kRate, drive, feedback, cutoff, 1.0f);
                    double loudest = 0.0;
                    for (float sample : noise) {
                        const float y = shaper.process_sample(sample * scale);
                        ASSERT_TRUE(std::isfinite(y)) << "drive " << drive << " feedback " << feedback;
                        loudest = std::max(loudest, static_cast<double>(std::fabs(y)));
                    }
                    // The gain is capped at 3, the oversampled tanh stays near ±1 and the DC blocker can at
                    // most double a step. Near the float limit drive × input overflows, and the runaway
                    // guard hands back the (finite) dry input instead.
                    if (scale > 1e37f) {
                        continue;
                    }
                    // Gain 3 times a tanh near 1, doubled by the DC blocker, makes about 6; the
                    // rest up to 8 is room for filter overshoot.
                    EXPECT_LE(loudest, 8.0) << "drive " << drive << " feedback " << feedback;
                }
            }
        }
    }
}

TEST(WaveshaperTest, ProcessingDoesNotAllocate) {
    Waveshaper shaper(5.0f, 1.0f);
    FeedbackWaveshaper loop(kRate, 40.0f, 0.9f, 2000.0f, 1.0f);
    const std::vector<float> input = test::white_noise(4096, 9);
    // The scope starts after the shapers and the noise exist, since building those may allocate.
    test::AllocationScope scope;
    for (float sample : input) {
        shaper.process_sample(sample);
        loop.process_sample(sample);
        // Moves the cutoff on every sample, so recomputing the coefficient is covered too.
        // Negative samples ask for a negative cutoff and end at the 200 Hz limit.
        loop.set_filter_cutoff(sample * 20000.0f);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
}

}  // namespace
}  // namespace velmo::effects
