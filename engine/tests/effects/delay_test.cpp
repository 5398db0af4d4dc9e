#include "effects/delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kernel_harness.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::effects {
namespace {

using test::kRate;
using test::kRateF;
using test::Stereo;

// A delay that plays only its first echo, through the widest filter, so the echo is the impulse itself.
DelayEffect echo_only(std::uint8_t timing, float bpm) {
    return DelayEffect(timing, kRateF, bpm, 0.0f, 1.0f, 20000.0f);
}

// Exact samples of one delay at a tempo, in double precision.
double exact_samples(std::uint32_t timing, double bpm) {
    static const double beats[] = {4.0, 2.0, 1.0, 0.5, 0.25, 4.0 / 3.0, 2.0 / 3.0, 1.0 / 3.0, 1.0 / 6.0};
    return 60.0 / bpm * beats[timing] * kRate;
}

TEST(DelayEffect, ConstructorAndSettersClampEverySetting) {
    DelayEffect delay(2, kRateF, 120.0f, 1.0f, -1.0f, 5.0f);
    EXPECT_EQ(delay.get_feedback(), 0.95f);
    EXPECT_EQ(delay.get_mix(), 0.0f);
    EXPECT_EQ(delay.get_filter_cutoff(), 20.0f);
    EXPECT_FALSE(delay.get_pingpong());

    delay.set_filter_cutoff(30000.0f);
    EXPECT_EQ(delay.get_filter_cutoff(), 20000.0f);
    delay.set_feedback(-0.5f);
    EXPECT_EQ(delay.get_feedback(), 0.0f);
    delay.set_mix(2.0f);
    EXPECT_EQ(delay.get_mix(), 1.0f);
    // NaN is refused: the setting stays as it was.
    delay.set_mix(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(delay.get_mix(), 1.0f);
    // Timing and tempo are stored unclamped: owners clamp the index, the engine refuses bad tempos.
    delay.set_timing(200);
    EXPECT_EQ(delay.get_timing(), 200u);
    delay.set_bpm(-5.0f);
    EXPECT_EQ(delay.get_bpm(), -5.0f);
}

TEST(DelayEffect, LinesHoldFiveSecondsPlusOneSample) {
    EXPECT_EQ(DelayEffect(2, 44100.0f, 120.0f, 0.3f, 0.3f, 8000.0f).left().length(), 220501u);
    EXPECT_EQ(DelayEffect(2, 48000.0f, 120.0f, 0.3f, 0.3f, 8000.0f).right().length(), 240001u);
    const DelayEffect delay(2, 44100.0f, 120.0f, 0.3f, 0.3f, 8000.0f);
    EXPECT_GE(delay.left().line().capacity(), delay.left().length());
}

// Every timing index lands its echo on the exact sample at 120 and 90 BPM. Where the delay falls between two
// samples (a sixteenth at 120 BPM is 5,512.5 samples) the echo is split evenly across both.
TEST(DelayEffect, EchoArrivesOnTheTempoSyncedSampleForEveryTimingIndex) {
    for (const double bpm : {120.0, 90.0}) {
        for (std::uint32_t timing = 0; timing <= 8; ++timing) {
            SCOPED_TRACE(testing::Message() << "bpm " << bpm << " timing " << timing);
            const double exact = exact_samples(timing, bpm);
            const auto expected = static_cast<long>(std::floor(exact + 1e-3));
            DelayEffect delay = echo_only(static_cast<std::uint8_t>(timing), static_cast<float>(bpm));
            const auto frames = static_cast<std::size_t>(expected) + 400;
            const std::vector<float> out = test::run_mono(delay, test::impulse(frames));

            EXPECT_EQ(test::first_index_above(out, 0.01), expected);
            // The whole echo arrives (the filter passes DC at unity) and nothing comes before it.
            EXPECT_NEAR(test::sum(out, 0, frames), 1.0, 1e-3);
            EXPECT_LT(test::peak(out.data(), static_cast<std::size_t>(expected) - 1), 1e-6);
            if (exact != std::floor(exact)) {
                const double before = std::fabs(out[expected]);
                const double after = std::fabs(out[expected + 1]);
                EXPECT_NEAR(before / (before + after), 0.5, 0.08);
            }
        }
    }
}

TEST(DelayEffect, LongNoteValuesAtSlowTemposPlayAtTheFiveSecondCap) {
    DelayEffect delay = echo_only(0, 40.0f);  // a bar at 40 BPM would be 6 s
    const std::vector<float> out = test::run_mono(delay, test::impulse(220500 + 200));
    EXPECT_EQ(test::first_index_above(out, 0.01), 220500);
}

// With feedback f each echo carries f times the previous one: the echo windows sum to mix × f^k.
TEST(DelayEffect, FeedbackRepeatsDecayGeometrically) {
    for (const float feedback : {0.5f, 0.8f, 0.95f}) {
        SCOPED_TRACE(feedback);
        DelayEffect delay(3, kRateF, 120.0f, feedback, 1.0f, 8000.0f);  // eighths: 11,025 samples
        const std::size_t period = 11025;
        const std::vector<float> out = test::run_mono(delay, test::impulse(period * 6 + 10));
        for (int echo = 1; echo <= 5; ++echo) {
            const double expected = std::pow(static_cast<double>(feedback), echo - 1);
            EXPECT_NEAR(test::sum(out, echo * period - 5, echo * period + 400), expected, 2e-3 * expected);
        }
    }
}

TEST(DelayEffect, FilterCutoffDullsEachRepeat) {
    // A click keeps its sharpness in the echo only under a wide cutoff; a low one smears it into a dull
    // thump.
    DelayEffect dull(3, kRateF, 120.0f, 0.9f, 1.0f, 500.0f);
    DelayEffect bright(3, kRateF, 120.0f, 0.9f, 1.0f, 20000.0f);
    const std::vector<float> input = test::impulse(11025 * 3 + 10);
    const std::vector<float> dull_out = test::run_mono(dull, input);
    const std::vector<float> bright_out = test::run_mono(bright, input);
    const double dull_peak = test::peak(dull_out.data() + 11020, 400);
    const double bright_peak = test::peak(bright_out.data() + 11020, 400);
    EXPECT_GT(bright_peak, 0.8);
    EXPECT_LT(dull_peak, 0.1);
}

TEST(DelayEffect, MixZeroIsDryAndMixOneIsOnlyEchoes) {
    const std::vector<float> noise = test::white_noise(30000, 3, 0.5f);
    DelayEffect dry(2, kRateF, 120.0f, 0.5f, 0.0f, 8000.0f);
    EXPECT_TRUE(test::bit_identical(test::run_mono(dry, noise), noise));

    DelayEffect wet(2, kRateF, 120.0f, 0.5f, 1.0f, 8000.0f);
    const std::vector<float> out = test::run_mono(wet, noise);
    EXPECT_EQ(test::peak(out.data(), 22050), 0.0);  // nothing until the first echo
    EXPECT_GT(test::rms(out.data() + 22050, 7000), 0.1);
}

TEST(DelayEffect, PingPongAlternatesSidesEveryDelayTime) {
    DelayEffect delay(3, kRateF, 120.0f, 0.7f, 1.0f, 20000.0f);
    delay.set_pingpong(true);
    const std::size_t period = 11025;
    const std::vector<float> left = test::impulse(period * 4 + 50);
    const Stereo out = test::run_stereo(delay, left, std::vector<float>(left.size(), 0.0f));

    EXPECT_EQ(test::first_index_above(out.left, 0.01), static_cast<long>(period));
    EXPECT_EQ(test::first_index_above(out.right, 0.01), static_cast<long>(2 * period));
    // Each side is silent while the other plays, and every crossing multiplies by the feedback.
    EXPECT_LT(test::peak(out.right.data(), 2 * period - 1), 1e-6);
    EXPECT_LT(test::peak(out.left.data() + period + 100, 2 * period - 200), 1e-6);
    EXPECT_NEAR(test::sum(out.left, period - 2, period + 300), 1.0, 2e-3);
    EXPECT_NEAR(test::sum(out.right, 2 * period - 2, 2 * period + 300), 0.7, 2e-3);
    EXPECT_NEAR(test::sum(out.left, 3 * period - 2, 3 * period + 300), 0.49, 2e-3);
}

TEST(DelayEffect, PingPongNeverEchoesTheRightInput) {
    DelayEffect delay(3, kRateF, 120.0f, 0.7f, 0.5f, 20000.0f);
    delay.set_pingpong(true);
    const std::vector<float> right = test::impulse(11025 * 4);
    const Stereo out = test::run_stereo(delay, std::vector<float>(right.size(), 0.0f), right);
    EXPECT_EQ(out.right[0], 0.5f);  // the dry half of the input
    EXPECT_EQ(test::peak(out.right.data() + 1, right.size() - 1), 0.0);
    EXPECT_EQ(test::peak(out.left), 0.0);
}

TEST(DelayEffect, MonoProcessLeavesTheRightSideUntouched) {
    DelayEffect delay(2, kRateF, 120.0f, 0.5f, 0.5f, 8000.0f);
    test::run_mono(delay, test::white_noise(5000));
    EXPECT_FALSE(delay.left().line().is_silent());
    EXPECT_TRUE(delay.right().line().is_silent());
}

TEST(DelayEffect, NonFiniteInputCountsAsSilence) {
    DelayEffect delay(4, kRateF, 120.0f, 0.5f, 0.5f, 8000.0f);
    std::vector<float> input(20000, 0.0f);
    input[0] = std::numeric_limits<float>::quiet_NaN();
    input[1] = std::numeric_limits<float>::infinity();
    input[2] = -std::numeric_limits<float>::infinity();
    const std::vector<float> out = test::run_mono(delay, input);
    EXPECT_EQ(test::peak(out), 0.0);
    EXPECT_TRUE(delay.left().line().is_silent());
}

TEST(DelayEffect, NewTimingSilencesOldEchoesAndAppliesWithoutGlide) {
    DelayEffect delay = echo_only(2, 120.0f);  // 22,050 samples
    std::vector<float> input(40000, 0.0f);
    input[0] = 1.0f;      // would echo at 22,050 under the old timing
    input[10000] = 1.0f;  // echoes at 10,000 + 11,025 under the new one
    const std::vector<test::Automation<DelayEffect>> change = {
        {5000, [](DelayEffect& d) { d.set_timing(3); }}};
    const Stereo out = test::run_stereo(delay, input, input, change);
    EXPECT_LT(test::peak(out.left.data(), 21025), 1e-6);
    EXPECT_EQ(test::first_index_above(out.left, 0.01), 21025);
    EXPECT_EQ(test::first_index_above(out.right, 0.01), 21025);
    EXPECT_NEAR(test::sum(out.left, 0, out.left.size()), 1.0, 1e-3);
}

// A tempo change glides the delay time over 50 ms. Feeding a ramp (the input is the time in seconds) makes
// the output reveal the read position: output = now − delay − a constant filter lag.
TEST(DelayEffect, TempoChangeGlidesTheDelayTimeOverFiftyMilliseconds) {
    DelayEffect delay = echo_only(2, 120.0f);
    const std::size_t change_at = 44100;
    const std::size_t frames = change_at + 44100;
    std::vector<float> ramp(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        ramp[i] = static_cast<float>(static_cast<double>(i) / kRate);
    }
    const std::vector<test::Automation<DelayEffect>> change = {
        {change_at, [](DelayEffect& d) { d.set_bpm(90.0f); }}};
    const Stereo out = test::run_stereo(delay, ramp, ramp, change);
    auto measured_delay = [&](std::size_t frame) {
        return static_cast<double>(ramp[frame] - out.left[frame]);
    };

    const double lag = measured_delay(change_at - 1) - 0.5;
    EXPECT_LT(std::fabs(lag), 1e-3);
    const double start = 0.5;
    const double end = 60.0 / 90.0;
    for (const double ms : {10.0, 50.0, 100.0}) {
        SCOPED_TRACE(ms);
        const auto frame = change_at + static_cast<std::size_t>(ms * 1e-3 * kRate);
        const double expected = start + (end - start) * (1.0 - std::exp(-ms / 50.0));
        EXPECT_NEAR(measured_delay(frame) - lag, expected, 1e-3);
    }
    EXPECT_NEAR(measured_delay(frames - 1) - lag, end, 2e-4);
    // The echoes were kept: the output never fell back to silence while the time moved.
    EXPECT_GT(*std::min_element(out.left.begin() + change_at, out.left.end()), 0.3f);
}

TEST(DelayEffect, ResetSilencesEchoesButKeepsSettings) {
    DelayEffect delay(3, kRateF, 120.0f, 0.6f, 0.4f, 5000.0f);
    delay.set_pingpong(true);
    test::run_stereo(delay, test::white_noise(20000, 1), test::white_noise(20000, 2));
    delay.reset();
    EXPECT_TRUE(delay.left().line().is_silent());
    EXPECT_TRUE(delay.right().line().is_silent());
    EXPECT_EQ(delay.left().line().write_position(), 0u);
    const std::vector<float> silence(30000, 0.0f);
    const Stereo out = test::run_stereo(delay, silence, silence);
    EXPECT_EQ(test::peak(out.left), 0.0);
    EXPECT_EQ(test::peak(out.right), 0.0);
    EXPECT_EQ(delay.get_timing(), 3u);
    EXPECT_EQ(delay.get_feedback(), 0.6f);
    EXPECT_EQ(delay.get_mix(), 0.4f);
    EXPECT_EQ(delay.get_filter_cutoff(), 5000.0f);
    EXPECT_TRUE(delay.get_pingpong());
}

TEST(DelayEffect, ProcessingNeverAllocates) {
    DelayEffect delay(2, kRateF, 120.0f, 0.5f, 0.5f, 8000.0f);
    const std::vector<float> input = test::white_noise(20000);
    test::AllocationScope scope;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (i == 5000) {
            delay.set_timing(5);  // clears a line on the render thread
        }
        if (i == 9000) {
            delay.set_pingpong(true);
        }
        if (i == 12000) {
            delay.reset();
        }
        delay.process_stereo(input[i], -input[i]);
        delay.process(input[i]);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
}

TEST(DelayEffect, OutputStaysFiniteAndBoundedAtEveryExtreme) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> noise = test::white_noise(44100, 9, 1.0f);
    for (const std::uint8_t timing : {std::uint8_t{0}, std::uint8_t{8}, std::uint8_t{9}, std::uint8_t{255}}) {
        for (const float bpm : {0.0f, 1.0f, 40.0f, 300.0f, 1e9f, inf, -120.0f}) {
            for (const float cutoff : {20.0f, 20000.0f}) {
                for (const bool pingpong : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << int{timing} << " " << bpm << " " << cutoff << " " << pingpong);
                    DelayEffect delay(timing, kRateF, bpm, 1.0f, 1.0f, cutoff);
                    delay.set_pingpong(pingpong);
                    const Stereo out = test::run_stereo(delay, noise, noise);
                    EXPECT_TRUE(test::all_finite(out.left));
                    EXPECT_TRUE(test::all_finite(out.right));
                    // Loop gain stays below 1: echoes of full-scale noise never build past a bounded level.
                    EXPECT_LT(test::peak(out.left), 25.0);
                    EXPECT_LT(test::peak(out.right), 25.0);
                }
            }
        }
    }
}

TEST(DelayEffect, HugeInputsNeverPoisonTheLines) {
    DelayEffect delay(4, kRateF, 120.0f, 0.95f, 0.5f, 20000.0f);
    std::vector<float> input(30000, 0.0f);
    input[0] = std::numeric_limits<float>::max();
    input[1] = -std::numeric_limits<float>::max();
    const std::vector<float> out = test::run_mono(delay, input);
    EXPECT_TRUE(test::all_finite(out));
    std::vector<float> after(30000, 0.0f);
    after[0] = 1.0f;
    EXPECT_TRUE(test::all_finite(test::run_mono(delay, after)));
}

}  // namespace
}  // namespace velmo::effects
