/*
 * Checks how a clip is split into drums, bass, vocals and other. With the parts of a studio clip
 * at hand, separate is expected to return those parts; without them it has to divide the audio by
 * frequency. Both ways are held to the same rule, that the four stems add up to the audio given,
 * which largestSumError measures. Input that cannot be split must come back as a failed outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ClipMaking.h"
#include "support/signals.h"

namespace velmo::local_studio::music {
namespace {

// What a client gets back after the clip went through a 16-bit WAV file.
std::vector<float> decoded16Bit(const std::vector<float>& samples) {
    std::vector<float> decoded;
    for (const float sample : samples) {
        // Clamping comes before scaling, so 1.2 becomes 1.0. Rounding moves a sample by at most
        // half a step, about 0.000015: 0.1 becomes 3277 / 32767, or 0.100009.
        decoded.push_back(static_cast<float>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f)) /
                          32767.0f);
    }
    return decoded;
}

// Every stem must hold at least as many samples as the clip, in the same interleaved order. The
// first cast makes the whole sum run in double, so float rounding does not add to the error.
double largestSumError(const Parts& stems, const std::vector<float>& clip) {
    double largest = 0.0;
    for (std::size_t index = 0; index < clip.size(); ++index) {
        const double sum = static_cast<double>(stems.drums.interleaved[index]) +
                           stems.bass.interleaved[index] + stems.vocals.interleaved[index] +
                           stems.other.interleaved[index];
        largest = std::max(largest, std::fabs(sum - clip[index]));
    }
    return largest;
}

TEST(LocalMusicStems, TheStemsOfAStudioClipAreItsPartsAndSumToTheDecodedClip) {
    ClipRequest request;
    request.prompt = "drums, bass, piano and a vocal line";
    request.seed = 5;
    const Rendered clip = *compose(request).clip;
    const std::vector<float> decoded = decoded16Bit(clip.mix.interleaved);
    const RenderOutcome stems = separate({decoded, 2, kSampleRate}, clip.parts);
    ASSERT_TRUE(stems.ok()) << stems.error;
    EXPECT_LT(largestSumError(stems.clip->parts, decoded), 1e-4);
    // Drums and bass must match sample for sample. Vocals and other are held only to the sum and
    // to a level, so they may differ slightly from the parts.
    EXPECT_EQ(stems.clip->parts.drums.interleaved, clip.parts.drums.interleaved);
    EXPECT_EQ(stems.clip->parts.bass.interleaved, clip.parts.bass.interleaved);
    // The prompt asks for something in each of the four stems, so a silent one means a part was
    // lost.
    for (const StereoAudio* stem : {&stems.clip->parts.drums, &stems.clip->parts.bass,
                                    &stems.clip->parts.vocals, &stems.clip->parts.other}) {
        EXPECT_GT(test::rms(stem->interleaved), 0.01);
    }
}

TEST(LocalMusicStems, OtherAudioIsSplitIntoBandsThatSumToIt) {
    // A 60 Hz bass tone under a 1 kHz voice-band tone.
    const std::vector<float> low = test::sine(60.0, kSampleRate, 88200, 0.4);
    const std::vector<float> middle = test::sine(1000.0, kSampleRate, 88200, 0.2);
    std::vector<float> mono(low.size());
    for (std::size_t i = 0; i < mono.size(); ++i) {
        mono[i] = low[i] + middle[i];
    }
    const RenderOutcome stems = separate({mono, 1, kSampleRate}, std::nullopt);
    ASSERT_TRUE(stems.ok()) << stems.error;
    // Mono input is expected back as stereo stems, so the sum is compared with the tone doubled
    // onto both sides.
    std::vector<float> stereo;
    for (const float sample : mono) {
        stereo.insert(stereo.end(), {sample, sample});
    }
    EXPECT_LT(largestSumError(stems.clip->parts, stereo), 1e-4);
    const auto amplitude = [](const StereoAudio& stem, double frequency) {
        std::vector<float> left;
        // Skips the first half of the 88200 frames, so that whatever happens at the onset stays
        // out of the measurement; 2 * i picks the left side.
        for (std::size_t i = 44100; i < stem.frames(); ++i) {
            left.push_back(stem.interleaved[2 * i]);
        }
        return test::goertzel_amplitude(left, frequency, kSampleRate);
    };
    // Against the amplitudes put in, 0.4 and 0.2, the bass keeps over 75% of its tone and the
    // vocals over 60% of theirs, and each lets through less than a quarter of the other's.
    EXPECT_GT(amplitude(stems.clip->parts.bass, 60.0), 0.3);
    EXPECT_LT(amplitude(stems.clip->parts.bass, 1000.0), 0.05);
    EXPECT_GT(amplitude(stems.clip->parts.vocals, 1000.0), 0.12);
    EXPECT_LT(amplitude(stems.clip->parts.vocals, 60.0), 0.1);
}

TEST(LocalMusicStems, AudioThatCannotBeSplitIsRefusedWithAReason) {
    // In turn: no samples, three samples that do not make whole stereo frames, and a sample rate
    // of 1e9.
    EXPECT_FALSE(separate({{}, 2, kSampleRate}, std::nullopt).ok());
    EXPECT_FALSE(separate({{0.1f, 0.2f, 0.3f}, 2, kSampleRate}, std::nullopt).ok());
    EXPECT_FALSE(separate({{0.1f}, 1, 1e9}, std::nullopt).ok());
}

}  // namespace
}  // namespace velmo::local_studio::music
