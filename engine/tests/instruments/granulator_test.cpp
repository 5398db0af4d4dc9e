// The granulator measured on its output: determinism from the seed, grain pitch, lifetime, read direction and
// position, cloud timing, making room at 64 grains, the drive, its buffer and parameter interfaces, and
// allocation-free ticking.

#include "instruments/granulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "instrument_measure.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::instruments {
namespace {

using test::dominant_frequency;
using test::render;

constexpr double kRate = 44100.0;

// Builds a buffer and reports a refusal with its own error text. The check is an EXPECT because
// gtest's ASSERT macros return void and cannot stand in a function that returns a value, so after
// a failure the caller still gets whatever the result holds.
SharedSampleBuffer buffer_of(const std::vector<float>& samples, float rate = static_cast<float>(kRate)) {
    auto result = SampleBuffer::from_mono(samples, rate);
    EXPECT_TRUE(result.ok()) << result.error;
    return result.buffer;
}

// With the same value in each frame, the output no longer depends on where or how fast a grain
// reads. What remains is the grains' windows and gains, which is what the level and timing tests
// want to see.
SharedSampleBuffer constant_buffer(float value, std::size_t frames = 88200) {
    return buffer_of(std::vector<float>(frames, value));
}

// Exactly one grain per trigger: the lowest density and the shortest cloud end the cloud right after its
// first spawn.
GranulatorConfig single_grain_config() {
    GranulatorConfig config;
    // Density 1 means 80 grains per second, so 0.01 gives 0.8 per second and puts a second spawn
    // 1.25 s after the first, far beyond the 50 ms cloud.
    config.density = 0.01f;
    config.cloud_duration = 0.0f;
    // Without spray the grain starts exactly at the scan position, which the ramp test needs to
    // predict its start.
    config.spray = 0.0f;
    return config;
}

// Counts the spawns of the latest tick, so it has to be asked after each tick, before the next one
// ages the grains further.
std::size_t grains_started_this_tick(const Granulator& granulator) {
    std::size_t started = 0;
    for (const auto& grain : granulator.grains()) {
        // A new grain is rendered in the tick that spawns it and leaves that tick aged from 0 to
        // exactly 1. Small whole numbers are exact in a float, so the equality is reliable.
        started += (grain.active && grain.age == 1.0f) ? 1 : 0;
    }
    return started;
}

TEST(Granulator, TheSameSeedGivesTheSameOutput) {
    // Spray, direction, timing and amplitude are all set between their extremes or above zero, so
    // that the random draws shape the sound and a different seed can be heard.
    GranulatorConfig config;
    config.spray = 0.5f;
    config.direction = 0.5f;
    config.random_timing = 0.6f;
    config.random_amp = 0.7f;
    config.density = 0.8f;
    const auto source = buffer_of(test::white_noise(88200, 3, 0.5f));
    const auto play = [&](std::uint32_t seed) {
        // Each run builds its own granulator and seeds it before the trigger, so no state from an
        // earlier run can reach the comparison.
        Granulator granulator(config, source, static_cast<float>(kRate));
        granulator.set_seed(seed);
        return render(granulator, 44100, kRate, [&](std::size_t i) {
            if (i == 0) {
                granulator.trigger_with_velocity(0.0, 0.9f);
            }
        });
    };
    const auto first = play(42);
    // Two silent outputs would also be equal, so the level is checked before the equality means
    // anything.
    EXPECT_GT(test::rms(first), 0.01);
    EXPECT_EQ(first, play(42));
    EXPECT_NE(first, play(43));
    // Seed 0 would lock xorshift at 0: it stands for 0x6D2B79F5.
    EXPECT_EQ(play(0), play(0x6D2B79F5u));
    // Without set_seed a granulator starts from a fixed state. Two unseeded granulators with equal
    // settings therefore play alike, which the twin comparison in the silence test depends on.
    Granulator granulator(source, static_cast<float>(kRate));
    EXPECT_EQ(granulator.random_state(), 0x1234ABCDu);
    granulator.set_seed(0);
    EXPECT_EQ(granulator.random_state(), 0x6D2B79F5u);
}

TEST(Granulator, GrainPitchFollowsThePitchRatioAndTheBufferRate) {
    struct Case {
        float pitch;
        float buffer_rate;
        double tone;      // sine frequency at the buffer's own rate
        double expected;  // heard at the output
    };
    // The pitch ratio is 2^(4 × pitch) / 4: 0 gives 1/4, 0.25 gives 1/2, 0.5 gives 1, 0.625 gives
    // √2 and 1 gives 4. The last two rows change only the buffer rate. A 22,050 Hz buffer must be
    // read at half a frame per output sample to keep 441 Hz at 441 Hz.
    const Case cases[] = {
        {0.5f, 44100.0f, 441.0, 441.0},  {0.25f, 44100.0f, 441.0, 220.5},
        {0.75f, 44100.0f, 441.0, 882.0}, {0.625f, 44100.0f, 441.0, 441.0 * std::sqrt(2.0)},
        {0.0f, 44100.0f, 880.0, 220.0},  {1.0f, 44100.0f, 110.0, 440.0},
        {0.5f, 22050.0f, 441.0, 441.0},  {0.5f, 48000.0f, 300.0, 300.0},
    };
    for (const auto& c : cases) {
        // One long grain (274.6 ms): its window changes the level, never the zero crossings.
        GranulatorConfig config = single_grain_config();
        config.grain_length = 0.3f;
        config.pitch = c.pitch;
        const auto source = buffer_of(
            test::sine(c.tone, c.buffer_rate, 4 * static_cast<std::size_t>(c.buffer_rate)), c.buffer_rate);
        Granulator granulator(config, source, static_cast<float>(kRate));
        granulator.trigger_with_velocity(0.0, 1.0f);
        const auto out = render(granulator, 12000, kRate);
        // The grain is about 12,108 samples long. Cutting both ends leaves out the stretches where
        // the window is close to zero and the crossings are weakest, and keeps 9,000 samples, or
        // about 45 cycles of the lowest expected tone.
        const std::vector<float> middle(out.begin() + 1500, out.begin() + 10500);
        EXPECT_NEAR(test::zero_crossing_frequency(middle, kRate), c.expected, c.expected * 0.005)
            << "pitch " << c.pitch << " buffer rate " << c.buffer_rate;
    }
}

// Grains taken from one place in a tone are re-started copies, so a cloud's spectrum is made of lines at
// multiples of the grain rate under the tone's peak; at 21 grains per second the 21st line is the tone.
TEST(Granulator, ACloudKeepsTheSourcePitch) {
    GranulatorConfig config;
    config.spray = 0.0f;
    config.density = 0.2625f;  // 21 grains per second
    Granulator granulator(config, buffer_of(test::sine(441.0, kRate, 4 * 44100)), static_cast<float>(kRate));
    granulator.trigger_with_velocity(0.0, 1.0f);
    const auto out = render(granulator, 44100, kRate);
    // The searched band also holds the lines at 399, 420, 462 and 483 Hz. A peak on a neighbouring
    // line would be 21 Hz off, while the tolerance is about 2.2 Hz, so only the right line passes.
    EXPECT_NEAR(dominant_frequency(out, kRate, 380.0, 500.0), 441.0, 441.0 * 0.005);
}

TEST(Granulator, AGrainLastsItsLengthUnderItsSinePowerWindow) {
    for (const float grain_length : {0.0f, 0.1f, 0.3f}) {
        GranulatorConfig config = single_grain_config();
        config.grain_length = grain_length;
        Granulator granulator(config, constant_buffer(1.0f), static_cast<float>(kRate));
        // 40,000 samples outlast both the longest grain here, about 12,108 samples, and the 50 ms
        // cloud, so the idle checks at the end see both finished.
        const auto out = render(granulator, 40000, kRate, [&](std::size_t i) {
            if (i == 0) {
                granulator.trigger_with_velocity(0.0, 1.0f);
            }
        });
        // Length grows with the square of the parameter, from 5 ms at 0 to 3,000 ms at 1. For 0.1
        // that is 5 + 29.95 = 34.95 ms, or about 1,541.3 samples.
        const double length = std::max(1.0, (5.0 + 2995.0 * grain_length * grain_length) * 0.001 * kRate);
        // A fractional length is rounded up. 5 ms is 220.5 samples, so the grain sounds on samples
        // 0 to 220 and the last index is 221 − 1.
        const auto last = static_cast<std::size_t>(std::ceil(length)) - 1;
        // Texture sets the exponent of the sine window, from 0.5 (broad) at 0 to 4 (narrow) at 1.
        const double shape = 0.5 + 3.5 * config.texture;
        for (std::size_t k = 0; k <= last; ++k) {
            const double window = std::pow(std::sin(test::kPi * k / length), shape);
            ASSERT_NEAR(out[k], window * config.volume, 2e-4)
                << "grain length " << grain_length << " k " << k;
        }
        // The window reaches zero only at the full fractional length, so the last sample is still
        // above zero. Together with the exact silence after it, this pins the grain's end to one
        // sample.
        EXPECT_GT(out[last], 0.0f);
        EXPECT_EQ(test::peak(out.data() + last + 1, out.size() - last - 1), 0.0) << grain_length;
        EXPECT_EQ(granulator.active_grain_count(), 0u);
        EXPECT_FALSE(granulator.is_active());
    }
}

// A ramp buffer turns each output sample into a reading of the grain's position: the slope is its speed and
// direction, the start its place in the buffer.
TEST(Granulator, GrainsReadForwardOrBackwardFromTheScanPosition) {
    const std::size_t frames = 88200;
    std::vector<float> ramp(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // Each frame stores its own index divided by the frame count, so multiplying a read value
        // by the frame count gives the position back, fractions included.
        ramp[i] = static_cast<float>(i) / static_cast<float>(frames);
    }
    for (const float direction : {0.0f, 1.0f}) {
        for (const float pitch : {0.5f, 0.75f}) {
            GranulatorConfig config = single_grain_config();
            config.grain_length = 0.1f;
            config.direction = direction;
            config.pitch = pitch;
            config.scan_position = 0.3f;
            // Texture 0 makes the window exponent 0.5, which is why the reading below divides by a
            // square root.
            config.texture = 0.0f;
            Granulator granulator(config, buffer_of(ramp), static_cast<float>(kRate));
            const auto out = render(granulator, 3000, kRate, [&](std::size_t i) {
                if (i == 0) {
                    granulator.trigger_with_velocity(0.0, 1.0f);
                }
            });
            const double length = (5.0 + 2995.0 * 0.01) * 0.001 * kRate;
            // Undoes window and volume to recover the buffer position. It is usable only well
            // inside the grain, since near either end it would divide by almost zero.
            const auto reading = [&](std::size_t k) {
                const double window = std::sqrt(std::sin(test::kPi * k / length));
                return out[k] / (window * config.volume) * frames;  // buffer position read at output sample k
            };
            // Both points lie inside the 1,541-sample grain, where the window is above 0.85, so
            // the division adds little error. The 700 samples between them average out what
            // remains.
            const std::size_t k1 = 400;
            const std::size_t k2 = 1100;
            const double speed = (reading(k2) - reading(k1)) / static_cast<double>(k2 - k1);
            // This is the pitch ratio, which is also the step in frames per output sample because
            // buffer and output share one rate: 1 for pitch 0.5 and 2 for 0.75.
            const double step = std::pow(2.0, 4.0 * pitch) * 0.25;
            const double sign = direction > 0.5f ? -1.0 : 1.0;
            EXPECT_NEAR(speed, sign * step, 0.01 * step) << direction << " " << pitch;
            // Runs the line back to output sample 0. Backward at pitch 0.75 the grain has moved
            // 800 frames down by sample 400, so those 800 are added back to find where it began.
            const double start = reading(k1) - sign * step * k1;
            // The scan position spans frame 0 to the last frame, hence frames − 1. Here it gives
            // about 26,460, which leaves ample room for a grain to travel up to 3,082 frames
            // either way.
            EXPECT_NEAR(start, 0.3 * (frames - 1), 2.0) << direction << " " << pitch;
        }
    }
}

TEST(Granulator, DefaultCloudStartsGrainsAt28PerSecondUntilItsEnd) {
    Granulator granulator(constant_buffer(0.5f), static_cast<float>(kRate));
    EXPECT_NEAR(granulator.cloud_duration_ms(), 1023.875f, 1e-3f);
    // The default follows the same square law: 5 + 2,995 × 0.16² = 81.672 ms.
    EXPECT_NEAR(granulator.grain_length_ms(), 81.672f, 1e-3f);
    EXPECT_NEAR(granulator.density_grains_per_second(), 28.0f, 1e-4f);
    EXPECT_NEAR(granulator.spray_ms(), 17.28f, 1e-3f);
    EXPECT_NEAR(granulator.pitch_ratio(), 1.0f, 1e-6f);

    std::vector<std::size_t> starts;
    std::size_t cloud_ended_at = 0;
    granulator.trigger_with_velocity(0.0, 1.0f);
    std::vector<float> out;
    for (std::size_t i = 0; i < 2 * 44100; ++i) {
        // The state is taken before the tick so that the change from active to ended is credited
        // to the very tick that caused it.
        const bool cloud_before = granulator.cloud_active();
        out.push_back(granulator.tick(i / kRate));
        if (grains_started_this_tick(granulator) > 0) {
            starts.push_back(i);
        }
        if (cloud_before && !granulator.cloud_active()) {
            cloud_ended_at = i;
        }
    }
    // Spawns at k / 28 s for k = 0…28; the next one (29 / 28 s) lies past the cloud's end at 1.023875 s.
    ASSERT_EQ(starts.size(), 29u);
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // 44,100 / 28 is exactly 1,575, so the expected starts are whole samples. An exact match
        // also shows that no rounding error builds up over the cloud.
        EXPECT_EQ(starts[k], 1575 * k) << k;
    }
    // The cloud closes on the tick of its last spawn, 28 × 1,575 = 44,100, once the next spawn is
    // known to fall too late. It does not stay open until 1.023875 s, which would be about sample
    // 45,153.
    EXPECT_EQ(cloud_ended_at, 44100u);
    const auto last_grain_end = 44100 + static_cast<std::size_t>(std::ceil(0.081672 * kRate));
    // The last grain runs for 3,602 samples. The look for sound stops 50 samples short of its end,
    // where the window has nearly closed, while the silence check starts exactly at the end.
    EXPECT_GT(test::peak(out.data() + last_grain_end - 200, 150), 0.0);
    EXPECT_EQ(test::peak(out.data() + last_grain_end, out.size() - last_grain_end), 0.0);
    EXPECT_FALSE(granulator.is_active());
}

// With no spawns there is no last grain to close the cloud, so its end has to come from its
// duration alone.
TEST(Granulator, DensityZeroStartsNoGrainsAndTheCloudStillEnds) {
    GranulatorConfig config;
    config.density = 0.0f;
    config.cloud_duration = 0.0f;  // 50 ms
    Granulator granulator(config, constant_buffer(1.0f), static_cast<float>(kRate));
    granulator.trigger_with_velocity(0.0, 1.0f);
    const auto out = render(granulator, 4410, kRate, [&](std::size_t i) {
        // Sample 2,205 is exactly 50 ms. The cloud is still active there and must be over by the
        // end of the 100 ms render.
        if (i == 2205) {
            EXPECT_TRUE(granulator.cloud_active());
        }
    });
    EXPECT_EQ(test::peak(out), 0.0);
    EXPECT_FALSE(granulator.cloud_active());
    EXPECT_FALSE(granulator.is_active());
}

TEST(Granulator, A65thGrainFadesTheOneClosestToItsEndWithin4Ms) {
    GranulatorConfig config;
    config.density = 1.0f;         // 80 per second: a grain every 551.25 samples
    config.grain_length = 1.0f;    // 3,005 ms: nothing ends by itself
    config.cloud_duration = 1.0f;  // 8 s
    Granulator granulator(config, constant_buffer(0.25f, 4 * 44100), static_cast<float>(kRate));
    granulator.trigger_with_velocity(0.0, 1.0f);
    std::size_t i = 0;
    std::size_t most = 0;
    // The loop stops after the first tick that fills a fading slot. The increment has already run
    // by then, so that tick is i − 1.
    for (; i < 40000 && !granulator.fading_grains()[0].active; ++i) {
        granulator.tick(i / kRate);
        most = std::max(most, granulator.active_grain_count());
    }
    // The 65th spawn is at 64 / 80 s; the oldest grain (the first) is closest to its end.
    EXPECT_EQ(i - 1, static_cast<std::size_t>(std::ceil(0.8 * kRate)));
    // The count includes fading grains, so 64 regular grains and the one making room read as 65.
    EXPECT_EQ(most, 65u);
    const auto& fading = granulator.fading_grains()[0];
    // 4 ms at 44,100 Hz is 176.4 samples.
    EXPECT_FLOAT_EQ(fading.fade_length, 176.4f);
    EXPECT_EQ(granulator.active_grain_count(), 65u);
    // 176.4 samples of fade: the tick that moved it rendered the first, 176 more end it.
    for (std::size_t k = 0; k < 175; ++k, ++i) {
        granulator.tick(i / kRate);
    }
    EXPECT_TRUE(granulator.fading_grains()[0].active);
    // The fade has counted 1 sample in the tick that moved the grain and 175 since, and 176 is
    // still below 176.4. This tick passes the length and frees the slot. The next spawn is about
    // 551 samples after the last, so no other grain can take the slot meanwhile.
    granulator.tick(i / kRate);
    EXPECT_FALSE(granulator.fading_grains()[0].active);
    EXPECT_EQ(granulator.active_grain_count(), 64u);
}

TEST(Granulator, FullDriveShapesTheSumWithANormalisedTanh) {
    GranulatorConfig clean = single_grain_config();
    clean.grain_length = 1.0f;  // a slow 3 s window: the sum is nearly constant from sample to sample
    clean.volume = 1.0f;
    // A copy differing in drive alone lets the clean output serve as the shaper's input, sample
    // for sample.
    GranulatorConfig driven = clean;
    driven.drive = 1.0f;
    const auto play = [&](const GranulatorConfig& config) {
        Granulator granulator(config, constant_buffer(0.6f, 4 * 44100), static_cast<float>(kRate));
        granulator.trigger_with_velocity(0.0, 1.0f);
        return render(granulator, 44100, kRate);
    };
    const auto a = play(clean);
    const auto b = play(driven);
    // Full drive multiplies by 4 before tanh, and this factor brings an input of 0.5 back to
    // tanh(0.5). Quieter input is lifted and louder input is held down: 0.3 comes out near 0.40
    // and 0.6 near 0.47.
    const double norm = std::tanh(0.5) / std::tanh(2.0);
    for (std::size_t k = 2000; k < a.size(); k += 997) {
        EXPECT_NEAR(b[k], std::tanh(4.0 * a[k]) * norm, 2e-3) << k;
    }
    // Whatever the gain, an input of 0.5 comes out where plain tanh puts it.
    EXPECT_NEAR(std::tanh(4.0 * 0.5) * norm, std::tanh(0.5), 1e-9);
}

TEST(Granulator, SetBufferSwapsSilencesAndEndsTheCloud) {
    const auto first = constant_buffer(1.0f);
    Granulator granulator(first, static_cast<float>(kRate));
    granulator.trigger_with_velocity(0.0, 1.0f);
    // 3,000 samples cover the spawns at 0 and 1,575, and each grain lasts about 3,602 samples, so
    // the swap happens while grains are sounding and the cloud is open.
    render(granulator, 3000, kRate);
    ASSERT_GT(granulator.active_grain_count(), 0u);

    SharedSampleBuffer replacement = constant_buffer(0.5f, 100);
    // set_buffer exchanges the pointers through its reference argument, so after the call
    // replacement no longer names the new buffer. The raw address is kept to recognise it.
    const SampleBuffer* installed = replacement.get();
    granulator.set_buffer(replacement);
    EXPECT_EQ(granulator.buffer().get(), installed);
    EXPECT_EQ(replacement, first);  // the old buffer comes back to be released off the render thread
    EXPECT_EQ(granulator.active_grain_count(), 0u);
    EXPECT_FALSE(granulator.cloud_active());
    EXPECT_EQ(granulator.tick(3000 / kRate), 0.0f);

    // An empty pointer is refused and the installed buffer stays in place.
    SharedSampleBuffer none;
    granulator.set_buffer(none);
    EXPECT_EQ(granulator.buffer().get(), installed);
}

TEST(Granulator, SampleBufferRefusesBadInputWithItsTexts) {
    EXPECT_EQ(SampleBuffer::from_mono({}, 44100.0f).error, "SampleBuffer requires at least one sample");
    const std::vector<float> one = {0.5f};
    // The message prints the rate in its shortest form, without trailing zeros, and spells a NaN
    // as "NaN". The texts are compared whole, so any rewording shows up here.
    EXPECT_EQ(SampleBuffer::from_mono(one, 0.0f).error, "Invalid sample rate: 0");
    EXPECT_EQ(SampleBuffer::from_mono(one, -22050.5f).error, "Invalid sample rate: -22050.5");
    EXPECT_EQ(SampleBuffer::from_mono(one, std::nanf("")).error, "Invalid sample rate: NaN");
    EXPECT_FALSE(SampleBuffer::from_mono(one, INFINITY).ok());
    // The bad value comes second, so checking the first sample alone would not catch it.
    const std::vector<float> bad = {0.0f, INFINITY};
    EXPECT_EQ(SampleBuffer::from_mono(bad, 44100.0f).error, "SampleBuffer samples must be finite");
    const auto good = SampleBuffer::from_mono(one, 48000.0f);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.buffer->frame_count(), 1u);
    EXPECT_EQ(good.buffer->sample_rate(), 48000.0f);
}

TEST(Granulator, ModulatableNamesRangesAndTargets) {
    Granulator granulator(constant_buffer(1.0f, 10), static_cast<float>(kRate));
    const auto names = granulator.modulatable_parameters();
    // The order is compared too, not just the set of names. The cloud's duration is absent because
    // it can be set but not modulated, as the refusals below confirm.
    const std::vector<std::string_view> expected = {"scan_position", "grain_length", "spray",     "pitch",
                                                    "density",       "texture",      "direction", "volume",
                                                    "random_timing", "random_amp",   "drive"};
    EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), expected);
    for (const auto name : expected) {
        const auto range = granulator.parameter_range(name);
        ASSERT_TRUE(range.has_value()) << name;
        EXPECT_EQ(range->min, 0.0f);
        EXPECT_EQ(range->max, 1.0f);
    }
    EXPECT_FALSE(granulator.parameter_range("cloud_duration").has_value());

    EXPECT_TRUE(granulator.apply_modulation("volume", -1.0f).ok());
    // Modulation moves the target, and the current value glides towards it over later ticks. No
    // tick runs here, so only the target can show the effect.
    EXPECT_EQ(granulator.params()[kGranulatorVolume].target(), 0.0f);
    EXPECT_TRUE(granulator.apply_modulation("pitch", 0.0f).ok());
    EXPECT_EQ(granulator.params()[kGranulatorPitch].target(), 0.5f);
    EXPECT_TRUE(granulator.apply_modulation("drive", 5.0f).ok());
    EXPECT_EQ(granulator.params()[kGranulatorDrive].target(), 1.0f);

    // The target is noted first to prove that a refused name leaves the parameter untouched.
    const float cloud = granulator.params()[kGranulatorCloudDuration].target();
    const auto refused = granulator.apply_modulation("cloud_duration", 1.0f);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Unknown granulator parameter: cloud_duration");
    EXPECT_EQ(granulator.params()[kGranulatorCloudDuration].target(), cloud);
    EXPECT_EQ(granulator.modulatable(), &granulator);
}

// A granulator left with nothing to sound returns 0 at once. Those ticks change nothing: a second cloud
// started after a long silence plays exactly what a twin plays that never ticked through the silence, and a
// parameter moved during the silence still glides and is heard in the next cloud.
TEST(Granulator, SilenceBetweenCloudsChangesNothingAndParametersStillGlide) {
    GranulatorConfig config;
    config.density = 0.6f;
    // Random amplitude makes each grain depend on the random state. If resting ticks drew random
    // numbers, the second clouds would differ.
    config.random_amp = 0.5f;
    const auto source = buffer_of(test::white_noise(88200, 5, 0.5f));
    // Neither is seeded, so both start from the same default state and stay in step as long as
    // they are treated alike.
    Granulator rested(config, source, static_cast<float>(kRate));
    Granulator twin(config, source, static_cast<float>(kRate));
    const double step = 1.0 / kRate;
    // The default cloud lasts about a second; two seconds leave every grain finished.
    const auto play = [&](Granulator& granulator, double start, std::size_t frames) {
        granulator.trigger_with_velocity(start, 0.9f);
        std::vector<float> out(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            out[i] = granulator.tick(start + static_cast<double>(i) * step);
        }
        return out;
    };
    const std::vector<float> first = play(rested, 0.0, 88200);
    EXPECT_EQ(first, play(twin, 0.0, 88200));
    ASSERT_EQ(rested.active_grain_count(), 0u);

    // Five seconds of silence for one of them only; it stays exactly silent.
    for (std::size_t i = 0; i < 5 * 44100; ++i) {
        // The comparison is exact: a resting granulator returns a true 0, not a small remainder.
        ASSERT_EQ(rested.tick(2.0 + static_cast<double>(i) * step), 0.0f) << i;
    }
    EXPECT_EQ(play(rested, 7.0, 88200), play(twin, 7.0, 88200));

    // A move while resting glides as always: 200 ms later the density has arrived.
    rested.set_parameter(kGranulatorDensity, 0.1f);
    for (std::size_t i = 0; i < 8820; ++i) {
        ASSERT_EQ(rested.tick(9.0 + static_cast<double>(i) * step), 0.0f);
    }
    // The glide lands exactly on its target and does not merely approach it, so equality can be
    // tested without a tolerance.
    EXPECT_EQ(rested.params()[kGranulatorDensity].current(), 0.1f);
    twin.set_parameter(kGranulatorDensity, 0.1f);
    // The glide advances with ticks, so the twin needs the same 8,820 after the same move.
    // Otherwise the two would enter the next cloud with different densities.
    for (std::size_t i = 0; i < 8820; ++i) {
        twin.tick(9.0 + static_cast<double>(i) * step);
    }
    EXPECT_EQ(play(rested, 10.0, 88200), play(twin, 10.0, 88200));
}

TEST(Granulator, FiniteOutputForParameterExtremesAndTinyBuffers) {
    std::vector<GranulatorConfig> configs;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> corner(0, 1);
    for (int i = 0; i < 24; ++i) {
        std::array<float, kGranulatorParameterCount> values{};
        for (auto& value : values) {
            // The first set is all zeros, the second all ones, and the other 22 mix the two at
            // random from a fixed seed, so a failing set can be reproduced.
            value = i == 0 ? 0.0f : i == 1 ? 1.0f : static_cast<float>(corner(random));
        }
        GranulatorConfig config;
        // The fields are filled by hand from values 0 to 11. A parameter added to the config would
        // stay at its default here until it gets a line of its own.
        config.scan_position = values[0];
        config.grain_length = values[1];
        config.spray = values[2];
        config.pitch = values[3];
        config.density = values[4];
        config.texture = values[5];
        config.direction = values[6];
        config.cloud_duration = values[7];
        config.volume = values[8];
        config.random_timing = values[9];
        config.random_amp = values[10];
        config.drive = values[11];
        configs.push_back(config);
    }
    // The first three sources hold one to three frames, while even the shortest grain lasts 220.5
    // samples, so reads keep meeting the ends of the buffer.
    const std::vector<std::vector<float>> sources = {
        {0.9f}, {1.0f, -1.0f}, {0.3f, -0.7f, 1.0f}, test::white_noise(44100, 9)};
    for (std::size_t c = 0; c < configs.size(); ++c) {
        for (std::size_t s = 0; s < sources.size(); ++s) {
            Granulator granulator(configs[c], buffer_of(sources[s], s == 1 ? 8000.0f : 44100.0f),
                                  static_cast<float>(kRate));
            const auto out = render(granulator, 6000, kRate, [&](std::size_t i) {
                // A trigger every 1,500 samples, about 34 ms, comes before even the shortest cloud
                // of 50 ms has run out, so clouds are also restarted while open.
                if (i % 1500 == 0) {
                    granulator.trigger_with_velocity(i / kRate, 1.0f);
                }
            });
            ASSERT_TRUE(test::all_finite(out)) << "config " << c << " source " << s;
            EXPECT_LE(granulator.active_grain_count(), kMaxGrains + kFadingGrains);
        }
    }
}

TEST(Granulator, TriggeringAndTickingAllocateNothing) {
    GranulatorConfig config;
    config.density = 1.0f;
    config.grain_length = 1.0f;
    config.drive = 0.7f;
    Granulator granulator(config, constant_buffer(0.3f), static_cast<float>(kRate));
    // The second buffer is built before the counting scope opens, since making it allocates.
    SharedSampleBuffer replacement = constant_buffer(0.2f);
    float sum = 0.0f;
    test::AllocationScope scope;
    for (std::size_t i = 0; i < 60000; ++i) {
        // The triggers at 0, 20,000 and 40,000 keep a cloud open at 80 grains per second. With
        // grains lasting 3 s, the 64 places fill up before the swap, so the fading path is counted
        // as well.
        if (i % 20000 == 0) {
            granulator.trigger_with_velocity(i / kRate, 1.0f);
        }
        if (i == 45000) {
            // The old buffer moves into replacement, which outlives the counting, so its memory is
            // not released inside the scope.
            granulator.set_buffer(replacement);
        }
        sum += granulator.tick(i / kRate);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace velmo::instruments
