// The 5 ms fade over render requests: its gains, whatever the block sizes and sample rate, where it starts
// within a block, and what it leaves of real tones: no step above the tone's own.

#include "platform/PlaybackFade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace velmo::platform {
namespace {

using Direction = PlaybackFade::Direction;

// Runs `fade` over `signal` (on two outputs, the second a copy of the first) in blocks of the given sizes,
// cycling through them; returns the first output.
std::vector<float> faded(PlaybackFade& fade, std::vector<float> signal,
                         const std::vector<std::uint32_t>& blocks, std::uint32_t first = 0) {
    std::vector<float> copy = signal;
    std::size_t done = 0;
    for (std::size_t next = 0; done < signal.size(); ++next) {
        const auto frames = static_cast<std::uint32_t>(
            std::min<std::size_t>(blocks[next % blocks.size()], signal.size() - done));
        float* outputs[3] = {signal.data() + done, nullptr, copy.data() + done};
        fade.apply(AudioRenderRequest{0, frames, outputs, 3}, done == 0 ? first : 0);
        done += frames;
    }
    EXPECT_EQ(signal, copy);
    return signal;
}

std::vector<float> tone(double frequency, double sampleRate, std::size_t frames, double amplitude) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = static_cast<float>(amplitude *
                                        std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate + 0.3));
    }
    return samples;
}

double largestStep(const std::vector<float>& samples) {
    double largest = 0.0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        largest = std::max(largest, std::fabs(double(samples[i]) - samples[i - 1]));
    }
    return largest;
}

TEST(PlaybackFade, LastsFiveMillisecondsRoundedUpAndGivesTheSameGainsInAnyBlocks) {
    struct Case {
        double rate;
        std::uint64_t frames;
    };
    for (const Case c :
         {Case{44'100.0, 221}, Case{48'000.0, 240}, Case{96'000.0, 480}, Case{22'050.0, 111}}) {
        const std::vector<float> unity(c.frames + 300, 1.0f);
        std::vector<float> reference;
        for (const std::vector<std::uint32_t>& blocks :
             {std::vector<std::uint32_t>{4096}, std::vector<std::uint32_t>{1},
              std::vector<std::uint32_t>{7, 64, 300}}) {
            PlaybackFade out(Direction::out, c.rate);
            EXPECT_EQ(out.frames(), c.frames);
            const std::vector<float> gains = faded(out, unity, blocks);
            EXPECT_TRUE(out.finished());
            // Below full level from the first frame, falling all the way, silent from the fade's last frame
            // on.
            EXPECT_LT(gains[0], 1.0f) << c.rate;
            EXPECT_GT(gains[0], 0.999f) << c.rate;
            EXPECT_TRUE(std::is_sorted(gains.rbegin(), gains.rend())) << c.rate;
            EXPECT_GT(gains[c.frames - 2], 0.0f) << c.rate;
            EXPECT_TRUE(std::all_of(gains.begin() + static_cast<long>(c.frames) - 1, gains.end(),
                                    [](float g) { return g == 0.0f; }))
                << c.rate;
            // Halfway through, half the level: a raised cosine.
            EXPECT_NEAR(gains[static_cast<std::size_t>(0.0025 * c.rate) - 1], 0.5, 0.01) << c.rate;
            if (reference.empty()) {
                reference = gains;
            }
            EXPECT_EQ(gains, reference) << c.rate << " in blocks of " << blocks.front();

            // A fade-in is the mirror: it ends at full level and leaves what follows as it was.
            PlaybackFade in(Direction::in, c.rate);
            const std::vector<float> rising = faded(in, unity, blocks);
            for (std::size_t i = 0; i < rising.size(); ++i) {
                ASSERT_NEAR(rising[i], i + 1 < c.frames ? 1.0f - gains[i] : 1.0f, 1e-6)
                    << c.rate << " frame " << i;
            }
            EXPECT_GT(rising[0], 0.0f);
            EXPECT_LT(rising[0], 1e-3f);
        }
    }
}

TEST(PlaybackFade, AFadeInStartsOnTheFrameItIsGivenAndLeavesTheFramesBeforeIt) {
    std::vector<float> signal(1000, 0.5f);
    PlaybackFade in(Direction::in, 44'100.0);
    const std::vector<float> result = faded(in, signal, {512}, 300);
    EXPECT_TRUE(std::all_of(result.begin(), result.begin() + 300, [](float s) { return s == 0.5f; }));
    EXPECT_LT(result[300], 1e-4f);
    EXPECT_FLOAT_EQ(result[300 + 220], 0.5f);
    EXPECT_TRUE(in.finished());

    // A start beyond the block leaves it whole and the fade waiting.
    PlaybackFade waiting(Direction::in, 44'100.0);
    std::vector<float> block(64, 0.5f);
    float* outputs[1] = {block.data()};
    waiting.apply(AudioRenderRequest{0, 64, outputs, 1}, 64);
    EXPECT_FALSE(waiting.finished());
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float s) { return s == 0.5f; }));
}

TEST(PlaybackFade, ANeverStartedFadeLeavesEverythingAndAnOutputWithoutARateEndsAtOnce) {
    std::vector<float> signal(64, 0.5f);
    PlaybackFade none;
    EXPECT_TRUE(none.finished());
    EXPECT_EQ(faded(none, signal, {64}), signal);
    PlaybackFade rateless(Direction::out, 0.0);
    const std::vector<float> stopped = faded(rateless, signal, {64});
    EXPECT_TRUE(std::all_of(stopped.begin(), stopped.end(), [](float s) { return s == 0.0f; }));
}

// A tone cut at its steepest point jumps by its whole amplitude; faded, it never steps further than it moves
// by itself, from the bass register up (a pure tone below about 70 Hz moves more slowly than this fade
// falls).
TEST(PlaybackFade, ATonesEndAndStartStepNoFurtherThanTheToneItself) {
    for (const double frequency : {82.4, 110.0, 440.0, 3520.0}) {
        const double rate = 44'100.0;
        const std::vector<float> signal = tone(frequency, rate, 2000, 0.21);
        const double own = largestStep(signal);
        // The tone plays unfaded for 500 frames, then fades out.
        PlaybackFade out(Direction::out, rate);
        EXPECT_LE(largestStep(faded(out, signal, {4096}, 500)), own) << frequency << " Hz, fading out";
        // Silence, then the tone fades in.
        std::vector<float> entering = signal;
        std::fill(entering.begin(), entering.begin() + 500, 0.0f);
        PlaybackFade in(Direction::in, rate);
        EXPECT_LE(largestStep(faded(in, entering, {4096}, 500)), own) << frequency << " Hz, fading in";
    }
}

}  // namespace
}  // namespace velmo::platform
