/*
 * Tests the plate reverb inside and out: the lengths of its delay lines, the limits of its
 * settings, and the sound of its wet and dry paths. The tests of size, predelay, decay, damping
 * and width go through wet_response, which applies the settings, runs silence until they have
 * settled, then sends a click and returns only what follows, so index 0 is the click. Exact
 * results come from comparing two plates built alike, or from comparing with the dry input. The
 * remaining tests drive a plate with noise or extreme values and look at finiteness, decay and
 * heap use.
 */
#include "effects/plate_reverb.h"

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

// T60 estimated from the first 30 dB of the decay (×2), well above the float noise floor.
double rt60(const std::vector<float>& impulse_response) {
    return 2.0 * test::decay_time(impulse_response, kRate, 30.0, 441);
}

// The wet response to a click, after the settings have had time to settle on silence.
Stereo wet_response(float decay, float damping, float size, float predelay, float width, std::size_t frames) {
    PlateReverbEffect plate(kRateF, decay, 1.0f, damping);
    // A new plate starts with size 0.5, no predelay and full width, so these setters begin glides
    // that must finish before the click. Sent earlier, the click would meet moving delay times and
    // its arrival could not be compared sample by sample.
    plate.set_size(size);
    plate.set_predelay(predelay);
    plate.set_width(width);
    const std::size_t settle = 13230;  // 300 ms: the 15 ms smoothers have snapped onto their targets
    std::vector<float> input(settle + frames, 0.0f);
    input[settle] = 1.0f;
    const Stereo out = test::run_stereo(plate, input, input);
    return {test::slice(out.left, settle, settle + frames), test::slice(out.right, settle, settle + frames)};
}

TEST(PlateReverbEffect, LinesAreDattorrosFiguresScaledToTheSampleRate) {
    const PlateReverbEffect plate(44100.0f, 0.5f, 0.3f, 0.5f);
    const std::array<std::size_t, PlateReverbEffect::kLineCount> expected = {
        8828, 215, 163, 566, 415, 2020, 13201, 5339, 11029, 2719, 12502, 7876, 9378};
    std::size_t total = 0;
    for (std::size_t line = 0; line < expected.size(); ++line) {
        EXPECT_EQ(plate.line_length(line), expected[line]) << "line " << line;
        total += plate.line_length(line);
    }
    EXPECT_EQ(total, 74251u);

    // A very low rate still gives every line room for its clamped reads, and processes finitely.
    PlateReverbEffect tiny(100.0f, 1.0f, 1.0f, 0.0f);
    for (std::size_t line = 0; line < PlateReverbEffect::kLineCount; ++line) {
        EXPECT_GE(tiny.line_length(line), 4u);
    }
    // The largest size and predelay ask for the longest reads from the shortest lines, the case in
    // which a read could run past a line's end.
    tiny.set_size(1.0f);
    tiny.set_predelay(1.0f);
    const Stereo out = test::run_stereo(tiny, test::white_noise(5000), test::white_noise(5000, 2));
    EXPECT_TRUE(test::all_finite(out.left));
    EXPECT_TRUE(test::all_finite(out.right));
}

TEST(PlateReverbEffect, SizeMultiplierSpansAQuarterToTwice) {
    // The five points fit 2^(4s − 2) up to the middle and 2^(2s − 1) above it, so the two halves
    // meet at exactly 1. A single exponential from 0.25 to 2 would give about 0.71 at 0.5.
    EXPECT_FLOAT_EQ(size_multiplier(0.0f), 0.25f);
    EXPECT_FLOAT_EQ(size_multiplier(0.25f), 0.5f);
    EXPECT_FLOAT_EQ(size_multiplier(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(size_multiplier(0.75f), std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(size_multiplier(1.0f), 2.0f);
}

TEST(PlateReverbEffect, SettingsAreClampedAndNaNIsRefused) {
    PlateReverbEffect plate(kRateF, 3.0f, -2.0f, 0.5f);
    EXPECT_EQ(plate.get_decay(), 1.0f);
    EXPECT_EQ(plate.get_mix(), 0.0f);
    EXPECT_EQ(plate.get_predelay(), 0.0f);
    EXPECT_EQ(plate.get_width(), 1.0f);
    EXPECT_EQ(plate.get_size(), 0.5f);
    plate.set_size(4.0f);
    plate.set_predelay(-1.0f);
    plate.set_width(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(plate.get_size(), 1.0f);
    EXPECT_EQ(plate.get_predelay(), 0.0f);
    EXPECT_EQ(plate.get_width(), 1.0f);
}

// The first echo of a click reaches the left output through Dattorro's tap at 266 samples (at 29,761 Hz)
// into line F, so its arrival measures the tank's scale directly.
TEST(PlateReverbEffect, SizeScalesTheTankAndItsTaps) {
    for (const auto& [size, multiplier] :
         {std::pair{0.0f, 0.25f}, std::pair{0.5f, 1.0f}, std::pair{1.0f, 2.0f}}) {
        SCOPED_TRACE(size);
        const Stereo wet = wet_response(0.0f, 0.0f, size, 0.0f, 1.0f, 3000);
        const float t = kRateF / kPlateReferenceRate;
        // The cast drops the fraction. With t about 1.4818 the tap lies at 394.2 samples at normal
        // size, which gives 98, 394 and 788 for the three sizes.
        EXPECT_EQ(test::first_index_above(wet.left, 1e-9), static_cast<long>(266.0f * t * multiplier));
    }
}

TEST(PlateReverbEffect, PredelayPostponesTheWetOnsetByUpTo200Milliseconds) {
    // Only the predelay differs between the three, so subtracting the onset without predelay
    // cancels the tank's own first tap. The 12000 frames leave room for the latest arrival, at 394
    // + 8820 = 9214.
    const Stereo none = wet_response(0.5f, 0.5f, 0.5f, 0.0f, 1.0f, 12000);
    const Stereo full = wet_response(0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 12000);
    const Stereo half = wet_response(0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 12000);
    const long onset = test::first_index_above(none.left, 1e-9);
    EXPECT_EQ(test::first_index_above(full.left, 1e-9) - onset, 8820);
    EXPECT_EQ(test::first_index_above(half.left, 1e-9) - onset, 4410);
}

TEST(PlateReverbEffect, DecayTimeGrowsWithDecayAndWithSize) {
    const std::size_t frames = 44100 * 6;
    double previous = 0.0;
    for (const float decay : {0.0f, 0.3f, 0.6f, 0.8f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "decay " << decay);
        const double t60 = rt60(test::mono_sum(wet_response(decay, 0.3f, 0.5f, 0.0f, 1.0f, frames)));
        // The start value of 0 makes the first check ask only for a positive time; after that each
        // setting must ring at least 15 % longer than the one before.
        EXPECT_GT(t60, previous * 1.15);
        previous = t60;
    }
    EXPECT_LT(previous, 20.0);

    previous = 0.0;
    // These sizes stretch the tank by 0.25, 1 and 2. Longer loops mean fewer passes per second and
    // so fewer losses, which lengthens the tail at an unchanged decay.
    for (const float size : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        const double t60 = rt60(test::mono_sum(wet_response(0.7f, 0.3f, size, 0.0f, 1.0f, frames)));
        EXPECT_GT(t60, previous * 1.3);
        previous = t60;
    }
}

TEST(PlateReverbEffect, DampingDarkensAndShortensTheTail) {
    const std::vector<float> bright = test::mono_sum(wet_response(0.8f, 0.0f, 0.5f, 0.0f, 1.0f, 88200));
    const std::vector<float> dark = test::mono_sum(wet_response(0.8f, 1.0f, 0.5f, 0.0f, 1.0f, 88200));
    EXPECT_LT(rt60(dark), rt60(bright));
    // High frequencies late in the tail are what damping removes.
    const std::size_t late = 22050;
    // Both readings cover 8192 samples from half a second after the click. The factor 0.1 asks for
    // at least 20 dB less at 8 kHz.
    const double bright_high = test::goertzel_amplitude(bright.data() + late, 8192, 8000.0, kRate);
    const double dark_high = test::goertzel_amplitude(dark.data() + late, 8192, 8000.0, kRate);
    EXPECT_LT(dark_high, bright_high * 0.1);
}

TEST(PlateReverbEffect, WidthBlendsTheWetPairTowardsMono) {
    const Stereo mono = wet_response(0.7f, 0.3f, 0.5f, 0.0f, 0.0f, 20000);
    EXPECT_TRUE(test::bit_identical(mono.left, mono.right));
    const Stereo wide = wet_response(0.7f, 0.3f, 0.5f, 0.0f, 1.0f, 20000);
    std::vector<float> side(wide.left.size());
    for (std::size_t i = 0; i < side.size(); ++i) {
        // The difference of the channels would be zero for a mono pair. Two unrelated channels of
        // equal level would give about 1.41 times the level of one, so half of it shows a clear
        // spread.
        side[i] = wide.left[i] - wide.right[i];
    }
    EXPECT_GT(test::rms(side), 0.5 * test::rms(wide.left));
}

TEST(PlateReverbEffect, MixZeroIsExactlyDryAndMixOneIsOnlyWet) {
    const std::vector<float> left = test::white_noise(20000, 4, 0.7f);
    const std::vector<float> right = test::white_noise(20000, 5, 0.7f);
    PlateReverbEffect dry(kRateF, 0.8f, 0.0f, 0.3f);
    const Stereo out = test::run_stereo(dry, left, right);
    EXPECT_TRUE(test::bit_identical(out.left, left));
    EXPECT_TRUE(test::bit_identical(out.right, right));

    // Fully wet: nothing comes out before the first tap reaches the click.
    PlateReverbEffect wet(kRateF, 0.8f, 1.0f, 0.3f);
    const std::vector<float> click = test::impulse(400);
    const Stereo response = test::run_stereo(wet, click, click);
    // The left tap answers at about 394 samples, so the first 300 must be exactly zero. Any dry
    // share of the click would appear at index 0.
    EXPECT_EQ(test::peak(response.left.data(), 300), 0.0);
    EXPECT_EQ(test::peak(response.right.data(), 300), 0.0);
}

TEST(PlateReverbEffect, MonoProcessIsTheMeanOfTheWetPairMixedWithTheDry) {
    PlateReverbEffect mono(kRateF, 0.6f, 0.4f, 0.5f);
    PlateReverbEffect stereo(kRateF, 0.6f, 0.4f, 0.5f);
    const std::vector<float> input = test::white_noise(5000, 8, 0.5f);
    for (const float x : input) {
        const float y = mono.process(x);
        const PlateWet wet = stereo.process_wet(x);
        // The comparison is exact, so this expression has to keep its order of operations: a
        // regrouping that is equal on paper can round differently in float.
        EXPECT_EQ(y, (wet.left + wet.right) * 0.5f * wet.mix + (1.0f - wet.mix) * x);
    }
}

TEST(PlateReverbEffect, OppositeChannelsFeedSilenceIntoTheNetwork) {
    PlateReverbEffect plate(kRateF, 0.8f, 0.4f, 0.3f);
    const std::vector<float> left = test::white_noise(10000, 4);
    std::vector<float> right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        // The channels cancel exactly when summed to mono, so the network receives zeros and only
        // the dry part, 1 − 0.4 = 0.6 of each input, comes out.
        right[i] = -left[i];
    }
    const Stereo out = test::run_stereo(plate, left, right);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(out.left[i], 0.6f * left[i]);
        ASSERT_EQ(out.right[i], 0.6f * right[i]);
    }
    // The output alone would not show a signal still travelling through the lines, so the stored
    // state is checked as well.
    EXPECT_TRUE(plate.is_silent());
}

TEST(PlateReverbEffect, NonFiniteInputCountsAsSilence) {
    std::vector<float> input = test::impulse(6000);
    input[100] = std::numeric_limits<float>::quiet_NaN();
    input[101] = -std::numeric_limits<float>::infinity();
    std::vector<float> clean = input;
    clean[100] = 0.0f;
    clean[101] = 0.0f;
    PlateReverbEffect plate(kRateF, 0.6f, 0.5f, 0.4f);
    PlateReverbEffect reference(kRateF, 0.6f, 0.5f, 0.4f);
    // Only the left input carries the NaN and the infinity. They must act like zeros in the dry
    // path as well as in the network, since the outputs are compared bit for bit.
    const Stereo out = test::run_stereo(plate, input, clean);
    const Stereo expected = test::run_stereo(reference, clean, clean);
    EXPECT_TRUE(test::bit_identical(out.left, expected.left));
    EXPECT_TRUE(test::bit_identical(out.right, expected.right));
}

TEST(PlateReverbEffect, ResetSilencesTheTailAtOnce) {
    PlateReverbEffect plate(kRateF, 1.0f, 1.0f, 0.1f);
    test::run_stereo(plate, test::white_noise(30000, 1), test::white_noise(30000, 2));
    plate.reset();
    EXPECT_TRUE(plate.is_silent());
    const std::vector<float> silence(10000, 0.0f);
    const Stereo out = test::run_stereo(plate, silence, silence);
    EXPECT_EQ(test::peak(out.left), 0.0);
    EXPECT_EQ(test::peak(out.right), 0.0);
    // Reset clears the sound but keeps the settings.
    EXPECT_EQ(plate.get_decay(), 1.0f);
}

TEST(PlateReverbEffect, NoRunawayAtMaximumSettingsAndFiniteForALongNoiseBurst) {
    PlateReverbEffect plate(kRateF, 1.0f, 1.0f, 0.0f);
    plate.set_size(1.0f);
    const std::size_t burst = 44100 * 20;
    std::vector<float> input = test::white_noise(burst + 44100 * 10, 12, 1.0f);
    std::fill(input.begin() + burst, input.end(), 0.0f);
    const Stereo out = test::run_stereo(plate, input, input);
    EXPECT_TRUE(test::all_finite(out.left));
    EXPECT_TRUE(test::all_finite(out.right));
    EXPECT_LT(test::peak(out.left), 40.0);
    // The last second of noise is the reference. Each second of the tail must be quieter than the
    // one before, and the tenth must lie under 30 % of the reference, about 10.5 dB down.
    double level = test::rms(out.left.data() + burst - 44100, 44100);
    const double during = level;
    for (std::size_t second = 0; second < 10; ++second) {
        const double next = test::rms(out.left.data() + burst + second * 44100, 44100);
        EXPECT_LT(next, level);
        level = next;
    }
    EXPECT_LT(level, during * 0.3);
}

TEST(PlateReverbEffect, HugeInputsNeverPoisonTheTank) {
    PlateReverbEffect plate(kRateF, 1.0f, 0.5f, 0.0f);
    std::vector<float> input(20000, 0.0f);
    for (std::size_t i = 0; i < 8; ++i) {
        // Adding two of these values with the same sign overflows to infinity, and infinity minus
        // infinity gives NaN, which a feedback loop would keep for good unless it is cleared.
        input[i] = (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();
    }
    const Stereo out = test::run_stereo(plate, input, input);
    EXPECT_TRUE(test::all_finite(out.left));
    EXPECT_TRUE(test::all_finite(out.right));
    const Stereo after = test::run_stereo(plate, test::white_noise(20000), test::white_noise(20000, 3));
    EXPECT_TRUE(test::all_finite(after.left));
    EXPECT_TRUE(test::all_finite(after.right));
}

TEST(PlateReverbEffect, ProcessingNeverAllocates) {
    PlateReverbEffect plate(kRateF, 0.5f, 0.3f, 0.5f);
    const std::vector<float> input = test::white_noise(10000);
    test::AllocationScope scope;
    for (std::size_t i = 0; i < input.size(); ++i) {
        // The size change and the reset happen in the middle of the run, so they are counted as
        // well.
        if (i == 5000) {
            plate.set_size(0.0f);
            plate.reset();
        }
        plate.process_stereo(input[i], -0.5f * input[i]);
        plate.process(input[i]);
        plate.process_wet(input[i]);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
}

TEST(PlateReverbEffect, OutputStaysFiniteAtEveryExtreme) {
    const std::vector<float> noise = test::white_noise(22050, 9, 1.0f);
    for (const float decay : {0.0f, 1.0f}) {
        for (const float damping : {0.0f, 1.0f}) {
            for (const float size : {0.0f, 1.0f}) {
                for (const float predelay : {0.0f, 1.0f}) {
                    // Sixteen combinations are run. Size and predelay still glide from their
                    // starting values when the noise begins, so moving reads are covered along
                    // with the extremes.
                    PlateReverbEffect plate(kRateF, decay, 1.0f, damping);
                    plate.set_size(size);
                    plate.set_predelay(predelay);
                    plate.set_width(0.0f);
                    const Stereo out = test::run_stereo(plate, noise, noise);
                    EXPECT_TRUE(test::all_finite(out.left));
                    EXPECT_TRUE(test::all_finite(out.right));
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmo::effects
