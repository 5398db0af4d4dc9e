#include "mixer/wsola.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

#include "loop_fixtures.h"
#include "mixer/loop_channel.h"
#include "support/signals.h"

namespace velmo::mixer {
namespace {

using test::kRate;
using test::sine_loop;

constexpr double kTone = 440.0;
constexpr double kAmplitude = 0.8;
// 0.5 s: one beat at 120 BPM and exactly 220 periods of the tone, so the loop itself is seamless.
constexpr std::size_t kLoopFrames = 22050;
constexpr float kSourceBpm = 120.0f;

struct Render {
    std::vector<float> left;
    // Output frame indices at which the playhead wrapped (the tick whose advance crossed the loop end).
    std::vector<std::size_t> wraps;
};

Render render(LoopChannel& channel, std::size_t frames) {
    Render result;
    result.left.reserve(frames);
    double previous = channel.position();
    for (std::size_t i = 0; i < frames; ++i) {
        result.left.push_back(channel.tick(kRate).left);
        if (channel.position() < previous) {
            result.wraps.push_back(i + 1);
        }
        previous = channel.position();
    }
    return result;
}

void stretch(LoopChannel& channel, float tempo) {
    channel.set_buffer(sine_loop(kTone, kLoopFrames, kAmplitude, kRate, kSourceBpm));
    channel.set_pitch_mode(mixer::kTimeStretch);
    channel.set_tempo(tempo);
    channel.set_playing(true);
}

double largest_step(const std::vector<float>& samples, std::size_t from) {
    double largest = 0.0;
    for (std::size_t i = from + 1; i < samples.size(); ++i) {
        largest = std::max(largest, std::fabs(static_cast<double>(samples[i]) - samples[i - 1]));
    }
    return largest;
}

// The smallest RMS over windows of 5 ms from `from` on: a gap or a dip in the crossfades shows here.
double quietest_window(const std::vector<float>& samples, std::size_t from) {
    constexpr std::size_t kWindow = 220;
    double quietest = 1e9;
    for (std::size_t start = from; start + kWindow <= samples.size(); start += kWindow / 2) {
        quietest = std::min(quietest, test::rms(samples.data() + start, kWindow));
    }
    return quietest;
}

TEST(WsolaSizes, TwentyMillisecondFramesAndTenMillisecondSearch) {
    EXPECT_EQ(frame_length_for(44100.0f), 882u);
    EXPECT_EQ(search_radius_for(44100.0f), 441u);
    EXPECT_EQ(frame_length_for(48000.0f), 960u);
    EXPECT_EQ(frame_length_for(0.0f), 1u);
    EXPECT_EQ(search_radius_for(NAN), 1u);
    const WsolaState state(44100.0f);
    EXPECT_EQ(state.frame_length(), 882u);
    EXPECT_EQ(state.window_length(), 1764u);
}

struct StretchCase {
    float tempo;
    double cycle_frames;  // the loop's length at the tempo
};

void PrintTo(const StretchCase& c, std::ostream* out) {
    *out << c.tempo << " BPM";
}

class WsolaStretch : public ::testing::TestWithParam<StretchCase> {};

TEST_P(WsolaStretch, KeepsPitchAndLengthAndWrapsSeamlessly) {
    const StretchCase& c = GetParam();
    LoopChannel channel(kRate);
    stretch(channel, c.tempo);
    const auto cycles = static_cast<std::size_t>(std::ceil(300000.0 / c.cycle_frames));
    const Render out =
        render(channel, static_cast<std::size_t>(c.cycle_frames * static_cast<double>(cycles)) + 10);

    // Length: every cycle within a frame of its target, and no drift over all of them.
    ASSERT_EQ(out.wraps.size(), cycles);
    for (std::size_t k = 0; k < out.wraps.size(); ++k) {
        EXPECT_NEAR(static_cast<double>(out.wraps[k]), c.cycle_frames * static_cast<double>(k + 1), 1.0)
            << "wrap " << k;
    }

    // Pitch: unchanged within 1 %.
    const std::size_t settle = 2 * 882;
    const double pitch =
        test::zero_crossing_frequency(out.left.data() + settle, out.left.size() - settle, kRate);
    EXPECT_NEAR(pitch, kTone, kTone * 0.01);

    // No click and no gap anywhere, the wraps included: a clean sine of this level moves at most
    // 0.8 × 2π × 440 / 44,100 = 0.050 per sample.
    EXPECT_LT(largest_step(out.left, settle), 0.06);
    EXPECT_GT(quietest_window(out.left, settle), 0.9 * kAmplitude / std::sqrt(2.0));
}

INSTANTIATE_TEST_SUITE_P(Ratios, WsolaStretch,
                         ::testing::Values(StretchCase{240.0f, 11025.0},  // half the length
                                           StretchCase{120.0f, 22050.0},  // as recorded
                                           StretchCase{60.0f, 44100.0},   // twice the length
                                           StretchCase{90.0f, 29400.0}));

TEST(WsolaStretchPlayhead, AdvancesByTempoRatioPerFrame) {
    LoopChannel channel(kRate);
    channel.set_buffer(sine_loop(kTone, 88200, kAmplitude, kRate, 100.0f));
    channel.set_pitch_mode(mixer::kTimeStretch);
    channel.set_tempo(120.0f);
    channel.set_playing(true);
    render(channel, 882);
    // One 882-frame hop at 120 on a 100 BPM source covers 1,058.4 input frames.
    EXPECT_NEAR(channel.position(), 1058.4, 1e-6);
    EXPECT_TRUE(channel.stretching());
}

TEST(WsolaStretchPlayhead, SpeedZeroBarelyMoves) {
    LoopChannel channel(kRate);
    stretch(channel, 120.0f);
    channel.set_speed(0.0f);
    const Render out = render(channel, 2000);
    EXPECT_LT(channel.position(), 1e-2);
    EXPECT_TRUE(test::all_finite(out.left));
}

TEST(WsolaStretchPlayhead, NegativeSpeedPlaysAtFixedSpeed) {
    LoopChannel channel(kRate);
    stretch(channel, 60.0f);
    channel.set_speed(-1.0f);
    render(channel, 10);
    EXPECT_FALSE(channel.stretching());
    EXPECT_NEAR(channel.position(), static_cast<double>(kLoopFrames) - 10.0, 1e-9);
}

TEST(WsolaOverlapAdd, ConstantLoopStaysConstantEvenWhenShorterThanAGrain) {
    // 500 frames is far shorter than one 1,764-frame grain: the grain reads round the loop.
    LoopChannel channel(kRate);
    channel.set_buffer(test::constant(500, 0.5f));
    channel.set_pitch_mode(mixer::kTimeStretch);
    channel.set_playing(true);
    const Render out = render(channel, 20000);
    for (std::size_t i = 882; i < out.left.size(); ++i) {
        ASSERT_NEAR(out.left[i], 0.5f, 1e-5f) << "frame " << i;
    }
    EXPECT_GT(out.wraps.size(), 30u);
}

TEST(WsolaOverlapAdd, FirstGrainFadesInWithoutAPredecessor) {
    LoopChannel channel(kRate);
    channel.set_buffer(test::constant(5000, 1.0f));
    channel.set_pitch_mode(mixer::kTimeStretch);
    channel.set_playing(true);
    const Render out = render(channel, 1000);
    EXPECT_EQ(out.left[0], 0.0f);
    EXPECT_NEAR(out.left[441], 0.5f, 1e-3f);  // sin²(π/4)
    EXPECT_NEAR(out.left[900], 1.0f, 1e-5f);
}

TEST(WsolaOverlapAdd, WrappingWindowStaysSeamless) {
    // The loop window runs from 3/4 of the buffer over its end to 1/4: still one continuous tone.
    LoopChannel channel(kRate);
    stretch(channel, 90.0f);
    channel.set_loop_window(0.75f, 0.25f);
    channel.restart();
    const Render out = render(channel, 60000);
    EXPECT_GE(out.wraps.size(), 3u);
    EXPECT_LT(largest_step(out.left, 1764), 0.06);
    EXPECT_GT(quietest_window(out.left, 1764), 0.9 * kAmplitude / std::sqrt(2.0));
}

TEST(WsolaOverlapAdd, SwapCrossfadesIntoTheNewLoopWithoutAGap) {
    LoopChannel channel(kRate);
    stretch(channel, 90.0f);
    channel.queue_swap(sine_loop(660.0, kLoopFrames, kAmplitude, kRate, kSourceBpm), 2);
    std::vector<float> out;
    std::size_t landed_at = 0;
    for (std::size_t i = 0; i < 40000; ++i) {
        out.push_back(channel.tick(kRate).left);
        if (landed_at == 0 && channel.swaps_completed() == 1) {
            landed_at = i;
        }
    }
    // Half the loop at 90 BPM on a 120 BPM source: 14,700 frames.
    EXPECT_NEAR(static_cast<double>(landed_at), 14700.0 - 1.0, 1.0);
    EXPECT_GT(quietest_window(out, 1764), 0.5 * kAmplitude / std::sqrt(2.0));
    const std::size_t after = landed_at + 2 * 882;
    EXPECT_NEAR(test::zero_crossing_frequency(out.data() + after, out.size() - after, kRate), 660.0, 6.6);
}

TEST(WsolaSimilarity, SilenceScoresZeroAndTheNaturalContinuationScoresBest) {
    const auto buffer = sine_loop(kTone, kLoopFrames, kAmplitude, kRate);
    const LoopView loop{&buffer, 0.0, static_cast<double>(kLoopFrames)};
    WsolaState state(kRate);
    // Before any grain the reference is silent.
    EXPECT_EQ(state.similarity(loop, 100.0, 1.0), 0.0f);

    state.next(loop, 0.0, 1.0);  // the first grain: its second half starts at 882
    const float match = state.similarity(loop, 882.0, 1.0);
    EXPECT_GT(match, 0.8f);
    // Half a period away the tone is inverted; a quarter period away it is orthogonal.
    const double period = 44100.0 / kTone;
    EXPECT_NEAR(state.similarity(loop, 882.0 + period / 2.0, 1.0), -match, 2e-3f);
    EXPECT_NEAR(state.similarity(loop, 882.0 + period / 4.0, 1.0), 0.0f, 2e-2f);
    for (double offset = -40.0; offset <= 40.0; offset += 1.0) {
        EXPECT_LE(state.similarity(loop, 882.0 + offset, 1.0), match + 1e-6f) << offset;
    }

    const auto silent = test::constant(1000, 0.0f);
    const LoopView quiet{&silent, 0.0, 1000.0};
    EXPECT_EQ(state.similarity(quiet, 10.0, 1.0), 0.0f);
}

TEST(WsolaSimilarity, ReadLoopWrapsRoundTheWindow) {
    const auto buffer = test::ramp(100);
    const LoopView window{&buffer, 20.0, 50.0};
    EXPECT_EQ(read_loop(window, 0.0).left, 20.0f);
    EXPECT_EQ(read_loop(window, 49.0).left, 69.0f);
    EXPECT_EQ(read_loop(window, 50.0).left, 20.0f);
    EXPECT_EQ(read_loop(window, -1.0).left, 69.0f);
    const LoopView wrapping{&buffer, 90.0, 20.0};
    EXPECT_EQ(read_loop(wrapping, 5.0).left, 95.0f);
    EXPECT_EQ(read_loop(wrapping, 15.0).left, 5.0f);
    // Between the window's last and first sample the interpolation runs from 69 towards 20, as a loop
    // continues, not on towards 70 as the buffer would.
    EXPECT_LT(read_loop(window, 49.5).left, 69.0f);
}

// The search's work per grain stays bounded whatever rate the loop declares and however slowly it is read:
// at an ordinary speed the fine pass visits every output sample around the coarse best, at any buffer rate;
// at a tenth of the speed both passes spread out to 65 positions. At 3e38 Hz the radius in frames saturates
// below one read step, so the grain stays at the playhead; the output stays finite throughout.
TEST(WsolaSearch, WorkPerGrainIsBoundedWhateverTheBuffersRate) {
    struct Case {
        float buffer_rate;
        double speed;
        std::size_t fewest;
    };
    const Case cases[] = {{44100.0f, 1.0, 65 + 14}, {768000.0f, 1.0, 65 + 14}, {1e9f, 1.0, 65 + 14},
                          {3e38f, 1.0, 1},          {44100.0f, 0.1, 65 + 64},  {44100.0f, 4.0, 65 + 4}};
    for (const Case& c : cases) {
        // The same tone per stored frame at every rate, so there is always something to search.
        const auto buffer = sine_loop(kTone * static_cast<double>(c.buffer_rate) / kRate, kLoopFrames,
                                      kAmplitude, c.buffer_rate);
        const LoopView loop{&buffer, 0.0, static_cast<double>(kLoopFrames)};
        WsolaState state(kRate);
        const double read_rate = c.speed * static_cast<double>(c.buffer_rate) / kRate;
        bool finite = true;
        double phase = 0.0;
        // Three grains: the second and third are searched.
        for (std::size_t i = 0; i < 3 * state.frame_length(); ++i) {
            const dsp::StereoFrame frame = state.next(loop, phase, read_rate);
            finite = finite && std::isfinite(frame.left) && std::isfinite(frame.right);
            phase = std::fmod(phase + read_rate, static_cast<double>(kLoopFrames));
        }
        EXPECT_TRUE(finite) << c.buffer_rate << " Hz at speed " << c.speed;
        EXPECT_GE(state.last_search_candidates(), c.fewest) << c.buffer_rate << " Hz at speed " << c.speed;
        EXPECT_LE(state.last_search_candidates(), 130u) << c.buffer_rate << " Hz at speed " << c.speed;
    }
}

// On a tone whose period is not a whole number of samples every period offers an equally good match, so
// the two-pass search must land on one of them: the chosen grain continues its predecessor as well as the
// best whole-output-sample offset within the radius, each scored on its own. This holds whether the window
// shares one mono sum (ordinary speeds, at the engine's rate or not) or scores each candidate alone (a
// tenth of the speed).
TEST(WsolaSearch, ChosenGrainScoresAsWellAsTheBestOffsetInTheWindow) {
    constexpr double kOddTone = 437.0;
    std::vector<float> left(kLoopFrames);
    std::vector<float> right(kLoopFrames);
    for (std::size_t i = 0; i < kLoopFrames; ++i) {
        const double angle = 2.0 * std::numbers::pi * kOddTone * static_cast<double>(i) / kRate;
        left[i] = static_cast<float>(0.6 * std::sin(angle));
        right[i] = static_cast<float>(0.4 * std::sin(angle + 0.3));
    }
    const auto buffer = test::buffer_of(std::move(left), std::move(right));
    const LoopView loop{&buffer, 0.0, static_cast<double>(kLoopFrames)};
    const double radius = static_cast<double>(search_radius_for(kRate));
    for (const double read_rate : {1.0, 1.37, 0.62, 0.1}) {
        WsolaState chosen(kRate);
        double phase = 1000.3;
        for (std::size_t i = 0; i < 4 * chosen.frame_length(); ++i) {
            chosen.next(loop, phase, read_rate);
            phase += 0.8 * read_rate;
        }
        // The previous grain's reference, kept before the next grain is searched and synthesised.
        const WsolaState before = chosen;
        chosen.next(loop, phase, read_rate);
        const double start = chosen.analysis_position();
        EXPECT_LE(std::fabs(start - phase), radius) << read_rate;
        const float score = before.similarity(loop, start, read_rate);
        float best = -1.0f;
        const double reach = std::floor(radius / read_rate);
        for (double step = -reach; step <= reach; step += 1.0) {
            best = std::max(best, before.similarity(loop, phase + step * read_rate, read_rate));
        }
        EXPECT_GT(best, 0.7f) << read_rate;
        EXPECT_NEAR(score, best, 2e-3f) << read_rate;
    }
}

// Nothing to continue after silence: the grain that follows starts exactly at the playhead, so a loop that
// comes in after a rest is heard on its sample, not up to 10 ms early.
TEST(WsolaSearch, SoundAfterSilenceStartsOnItsSample) {
    constexpr std::size_t kOnset = 10000;
    std::vector<float> samples(kLoopFrames, 0.0f);
    for (std::size_t i = kOnset; i < kLoopFrames; ++i) {
        samples[i] = static_cast<float>(
            kAmplitude *
            std::sin(2.0 * std::numbers::pi * kTone * static_cast<double>(i - kOnset) / kRate + 0.5));
    }
    LoopChannel channel(kRate);
    channel.set_buffer(test::buffer_of(samples, samples, kRate, kSourceBpm));
    channel.set_pitch_mode(mixer::kTimeStretch);
    channel.set_tempo(kSourceBpm);
    channel.set_playing(true);
    const Render out = render(channel, kLoopFrames);
    std::size_t first_sound = out.left.size();
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        if (std::fabs(out.left[i]) > 1e-4f) {
            first_sound = i;
            break;
        }
    }
    EXPECT_EQ(first_sound, kOnset);
    // And it comes in at its level: the first 5 ms after the onset hold the tone's full RMS.
    EXPECT_NEAR(test::rms(out.left.data() + kOnset, 220), kAmplitude / std::sqrt(2.0), 0.05);
}

}  // namespace
}  // namespace velmo::mixer
