/*
 * Tests a two-channel spring reverb in which each channel sends its sound through six all-pass
 * stages and feeds part of it back through a loop filter. The decay tests use impulse_response,
 * which plays a click through a fully wet reverb built with its final settings, so no settling is
 * needed, and rt60 turns the result into a decay time. The other tests look at stage lengths,
 * lossless behaviour, channel separation, reset, heap use and the response to extreme input.
 */
#include "effects/spring_reverb.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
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

std::array<std::size_t, kStages> lengths(const SpringChannel& channel) {
    std::array<std::size_t, kStages> out{};
    for (std::size_t stage = 0; stage < kStages; ++stage) {
        out[stage] = channel.stage_length(stage);
    }
    return out;
}

double energy(const std::vector<float>& signal) {
    double total = 0.0;
    for (const float sample : signal) {
        // Widening before the multiplication keeps small tail samples from losing precision or
        // vanishing when squared.
        total += static_cast<double>(sample) * sample;
    }
    return total;
}

// T60 estimated from the first 30 dB of the decay (×2), which stays well above the float noise floor.
double rt60(const std::vector<float>& impulse_response) {
    return 2.0 * test::decay_time(impulse_response, kRate, 30.0, 441);
}

std::vector<float> impulse_response(float decay, float damping, std::size_t frames) {
    SpringReverbEffect reverb(kRateF, decay, 1.0f, damping);
    return test::run_mono(reverb, test::impulse(frames));
}

TEST(SpringReverbEffect, StageLengthsScaleWithTheSampleRate) {
    using Lengths = std::array<std::size_t, kStages>;
    const SpringReverbEffect at44(44100.0f, 0.5f, 0.3f, 0.5f);
    EXPECT_EQ(lengths(at44.left()), (Lengths{131, 251, 389, 521, 617, 787}));
    EXPECT_EQ(lengths(at44.right()), (Lengths{127, 263, 397, 541, 631, 797}));
    const SpringReverbEffect at48(48000.0f, 0.5f, 0.3f, 0.5f);
    // Lengths are scaled from 44100 Hz and the fraction is dropped: 131 × 48000 / 44100 = 142.6
    // gives 142, and 131 at half the rate gives 65.
    EXPECT_EQ(lengths(at48.left()), (Lengths{142, 273, 423, 567, 671, 856}));
    EXPECT_EQ(lengths(at48.right()), (Lengths{138, 286, 432, 588, 686, 867}));
    const SpringReverbEffect at22(22050.0f, 0.5f, 0.3f, 0.5f);
    EXPECT_EQ(lengths(at22.left()), (Lengths{65, 125, 194, 260, 308, 393}));
    // A very low rate never yields a line shorter than one sample, and still processes.
    SpringReverbEffect tiny(50.0f, 1.0f, 1.0f, 0.0f);
    // At 50 Hz even the longest left stage, 787, scales to 0.89 and would be cut to 0, so all six
    // rest on the minimum of 1.
    EXPECT_EQ(lengths(tiny.left()), (Lengths{1, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(test::all_finite(test::run_mono(tiny, test::white_noise(5000))));
}

TEST(SpringReverbEffect, SettingsAreClampedAndNaNIsRefused) {
    SpringReverbEffect reverb(kRateF, 2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(reverb.get_decay(), 1.0f);
    EXPECT_EQ(reverb.get_mix(), 0.0f);
    EXPECT_EQ(reverb.get_damping(), 0.0f);
    reverb.set_damping(0.25f);
    reverb.set_damping(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(reverb.get_damping(), 0.25f);
    reverb.set_mix(7.0f);
    EXPECT_EQ(reverb.get_mix(), 1.0f);
}

TEST(SpringReverbEffect, MixZeroIsExactlyDryAndMixOneIsOnlyTheTail) {
    const std::vector<float> noise = test::white_noise(20000, 4, 0.7f);
    SpringReverbEffect dry(kRateF, 0.8f, 0.0f, 0.3f);
    EXPECT_TRUE(test::bit_identical(test::run_mono(dry, noise), noise));

    // The wet path starts with the six all-passes' direct terms (−g each) and then the first line's echo:
    // no dry input is heard at all.
    const std::vector<float> wet = impulse_response(0.8f, 0.3f, 400);
    double direct = 1.0;
    for (const float gain : kStageGains) {
        // At sample 0 the lines are still empty, so each stage passes only −g times its input. Six
        // minus signs cancel and the product is positive; a dry share of the unit click would be
        // added on top.
        direct *= -gain;
    }
    EXPECT_NEAR(wet[0], direct, 1e-7);
}

// The six all-pass stages are lossless: with nothing fed back (decay 0, or damping 1 that freezes the loop
// filter at rest) an impulse keeps exactly its energy, only smeared in time.
TEST(SpringReverbEffect, WithoutFeedbackTheAllPassChainKeepsTheImpulseEnergy) {
    // The two pairs switch the feedback off in different ways: the first through the decay, the
    // second through the damping, with the decay at full.
    for (const auto& [decay, damping] : {std::pair{0.0f, 0.5f}, std::pair{1.0f, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << decay << " " << damping);
        SpringReverbEffect reverb(kRateF, decay, 1.0f, damping);
        // About 4.5 seconds are collected because the energy is only complete once the smeared
        // echoes have nearly died out; a short run would miss part of it.
        const std::vector<float> response = test::run_mono(reverb, test::impulse(200000));
        EXPECT_NEAR(energy(response), 1.0, 1e-3);
        EXPECT_EQ(reverb.left().feedback(), 0.0f);
    }
}

TEST(SpringReverbEffect, DecayTimeGrowsWithTheDecaySetting) {
    const std::size_t frames = 44100 * 4;
    double previous = 0.0;
    for (const float decay : {0.0f, 0.2f, 0.5f, 0.8f, 1.0f}) {
        SCOPED_TRACE(decay);
        const double t60 = rt60(impulse_response(decay, 0.3f, frames));
        EXPECT_GT(t60, previous * 1.15);
        previous = t60;
    }
    // A full decay rings for seconds (loop gain 0.95 per round trip of about 2,700 samples) but dies away.
    EXPECT_GT(previous, 2.0);
    // With a gain of 0.95 per pass, 60 dB takes about 135 passes of 2696 samples, or some 8.2
    // seconds, which lies between the two bounds.
    EXPECT_LT(previous, 10.0);
}

TEST(SpringReverbEffect, DampingShortensTheTail) {
    const double bright = rt60(impulse_response(0.8f, 0.0f, 44100 * 3));
    // A damping of 0.9 keeps some feedback; at 1 the loop filter would stand still and the
    // comparison would show only the all-pass smear.
    const double dark = rt60(impulse_response(0.8f, 0.9f, 44100 * 3));
    EXPECT_LT(dark, bright);
}

TEST(SpringReverbEffect, DecaySettingGlidesOverFifteenMilliseconds) {
    SpringReverbEffect reverb(kRateF, 0.2f, 0.5f, 0.5f);
    reverb.set_decay(0.8f);
    const std::vector<float> input = test::white_noise(663, 3, 0.1f);  // 15 ms
    test::run_mono(reverb, input);
    // After one time constant the value has covered about 63 % of the way from 0.2 to 0.8, which
    // is 0.579. The setter moves only the target, and the 663 samples do the rest.
    EXPECT_NEAR(reverb.left().smoothed_decay(), 0.2 + 0.6 * (1.0 - std::exp(-1.0)), 0.01);
}

TEST(SpringReverbEffect, SidesAreIndependent) {
    SpringReverbEffect mono(kRateF, 0.6f, 0.5f, 0.4f);
    test::run_mono(mono, test::white_noise(5000));
    for (std::size_t stage = 0; stage < kStages; ++stage) {
        // Mono processing uses the left channel alone, so every stage line on the right must still
        // be empty.
        EXPECT_TRUE(mono.right().stage_line(stage).is_silent());
    }

    SpringReverbEffect stereo(kRateF, 0.6f, 0.5f, 0.4f);
    const std::vector<float> loud = test::white_noise(20000, 8);
    const Stereo out = test::run_stereo(stereo, loud, std::vector<float>(loud.size(), 0.0f));
    EXPECT_EQ(test::peak(out.right), 0.0);
    EXPECT_GT(test::rms(out.left), 0.1);
}

TEST(SpringReverbEffect, LeftAndRightTailsAreDecorrelated) {
    SpringReverbEffect reverb(kRateF, 0.7f, 1.0f, 0.3f);
    // The same click enters both sides, while their stage lengths differ, such as 131 against 127.
    const std::vector<float> click = test::impulse(44100);
    const Stereo out = test::run_stereo(reverb, click, click);
    double cross = 0.0;
    for (std::size_t i = 0; i < click.size(); ++i) {
        cross += static_cast<double>(out.left[i]) * out.right[i];
    }
    // Dividing by the root of both energies brings the value into −1 to 1, where identical tails
    // would give 1.
    const double correlation = cross / std::sqrt(energy(out.left) * energy(out.right));
    EXPECT_LT(std::fabs(correlation), 0.5);
}

TEST(SpringReverbEffect, NonFiniteInputCountsAsSilence) {
    SpringReverbEffect reverb(kRateF, 0.6f, 0.5f, 0.4f);
    std::vector<float> input = test::impulse(3000);
    // By sample 1000 the click's echoes are running, so a bad value that reached the loop would
    // spoil the rest of the output.
    input[1000] = std::numeric_limits<float>::quiet_NaN();
    input[1001] = std::numeric_limits<float>::infinity();
    SpringReverbEffect reference(kRateF, 0.6f, 0.5f, 0.4f);
    std::vector<float> clean = input;
    clean[1000] = 0.0f;
    clean[1001] = 0.0f;
    EXPECT_TRUE(test::bit_identical(test::run_mono(reverb, input), test::run_mono(reference, clean)));
}

TEST(SpringReverbEffect, ResetEmptiesTheTailAtOnce) {
    SpringReverbEffect reverb(kRateF, 1.0f, 0.7f, 0.2f);
    test::run_stereo(reverb, test::white_noise(20000, 1), test::white_noise(20000, 2));
    reverb.reset();
    const std::vector<float> silence(5000, 0.0f);
    const Stereo out = test::run_stereo(reverb, silence, silence);
    EXPECT_EQ(test::peak(out.left), 0.0);
    EXPECT_EQ(test::peak(out.right), 0.0);
    EXPECT_EQ(reverb.get_decay(), 1.0f);
    EXPECT_EQ(reverb.get_mix(), 0.7f);
}

TEST(SpringReverbEffect, NoRunawayAndFiniteOutputForALongLoudNoiseBurst) {
    // Damping 0 lets the loop ring most freely, while damping 1 leaves it without feedback; both
    // ends must stay bounded.
    for (const float damping : {0.0f, 1.0f}) {
        SCOPED_TRACE(damping);
        SpringReverbEffect reverb(kRateF, 1.0f, 1.0f, damping);
        const std::size_t burst = 44100 * 20;
        std::vector<float> input = test::white_noise(burst + 44100 * 10, 12, 1.0f);
        std::fill(input.begin() + burst, input.end(), 0.0f);
        const Stereo out = test::run_stereo(reverb, input, input);
        EXPECT_TRUE(test::all_finite(out.left));
        EXPECT_TRUE(test::all_finite(out.right));
        EXPECT_LT(test::peak(out.left), 40.0);
        // After the burst the tail loses level every second and ends far below its level during the burst.
        double level = test::rms(out.left.data() + burst - 44100, 44100);
        const double during = level;
        for (std::size_t second = 0; second < 10; ++second) {
            const double next = test::rms(out.left.data() + burst + second * 44100, 44100);
            // Equality is allowed because a tail that has reached zero stays at zero in the
            // following seconds.
            EXPECT_LE(next, level);
            level = next;
        }
        EXPECT_LT(level, during * 0.05);
    }
}

TEST(SpringReverbEffect, HugeInputsNeverPoisonTheLoop) {
    SpringReverbEffect reverb(kRateF, 1.0f, 0.5f, 0.0f);
    std::vector<float> input(5000, 0.0f);
    input[0] = std::numeric_limits<float>::max();
    input[1] = -std::numeric_limits<float>::max();
    input[2] = std::numeric_limits<float>::max();
    // Samples at the float limit overflow inside the all-passes; the loop is emptied instead of staying
    // poisoned, so the output stays finite throughout.
    EXPECT_TRUE(test::all_finite(test::run_mono(reverb, input)));
    // The same reverb then takes a second of noise, which shows that the loop recovers and does
    // not stay stuck.
    EXPECT_TRUE(test::all_finite(test::run_mono(reverb, test::white_noise(44100))));
}

TEST(SpringReverbEffect, ProcessingNeverAllocates) {
    SpringReverbEffect reverb(kRateF, 0.5f, 0.3f, 0.5f);
    const std::vector<float> input = test::white_noise(10000);
    // Counting starts after construction and input generation. From here on, the reset halfway and
    // both process calls must work in the memory already held.
    test::AllocationScope scope;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (i == 5000) {
            reverb.set_decay(0.9f);
            reverb.reset();
        }
        reverb.process_stereo(input[i], -input[i]);
        reverb.process(input[i]);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
}

TEST(SpringReverbEffect, OutputStaysFiniteAtEveryExtreme) {
    const std::vector<float> noise = test::white_noise(44100, 9, 1.0f);
    for (const float decay : {0.0f, 1.0f}) {
        for (const float mix : {0.0f, 1.0f}) {
            for (const float damping : {0.0f, 1.0f}) {
                // Each of the eight combinations gets a new reverb, so no tail from one case
                // carries into the next.
                SpringReverbEffect reverb(kRateF, decay, mix, damping);
                const Stereo out = test::run_stereo(reverb, noise, noise);
                EXPECT_TRUE(test::all_finite(out.left));
                EXPECT_TRUE(test::all_finite(out.right));
            }
        }
    }
}

}  // namespace
}  // namespace velmo::effects
