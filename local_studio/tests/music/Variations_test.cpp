#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "AudioMeasures.h"
#include "ClipMaking.h"

namespace velmo::local_studio::music {
namespace {

TEST(LocalMusicVariations, FourVariationsDifferPairwiseAndEachLastsTheClipsLength) {
    for (const char* prompt :
         {"Drums", "Bass", "Piano chords", "Synth Pad", "Synth Lead", "ambient texture"}) {
        for (const VariationAmount amount : {VariationAmount::subtle, VariationAmount::strong}) {
            ClipRequest request;
            request.prompt = prompt;
            request.genre = "House";
            request.bpm = 124.0;
            request.bars = 1;
            request.seed = 42;
            std::array<StereoAudio, 4> candidates;
            for (int index = 0; index < 4; ++index) {
                RenderOutcome outcome = vary(request, index, amount);
                ASSERT_TRUE(outcome.ok()) << outcome.error;
                EXPECT_EQ(outcome.clip->mix.frames(), static_cast<std::size_t>(clipFrames(124.0, 1, 4)));
                candidates[static_cast<std::size_t>(index)] = std::move(outcome.clip->mix);
            }
            const std::string label =
                std::string(prompt) + (amount == VariationAmount::subtle ? " subtle" : " strong");
            for (std::size_t a = 0; a < 4; ++a) {
                for (std::size_t b = a + 1; b < 4; ++b) {
                    EXPECT_LT(measure::correlation(candidates[a], candidates[b]), 0.9)
                        << label << " " << a << "/" << b;
                }
            }
        }
    }
}

TEST(LocalMusicVariations, TheSameCandidateIsMadeAgainFromTheSameSeed) {
    ClipRequest request;
    request.prompt = "Bass";
    request.seed = 9;
    EXPECT_EQ(vary(request, 2, VariationAmount::strong).clip->mix.interleaved,
              vary(request, 2, VariationAmount::strong).clip->mix.interleaved);
    EXPECT_FALSE(vary(request, 4, VariationAmount::subtle).ok());
    EXPECT_FALSE(vary(request, -1, VariationAmount::subtle).ok());
}

TEST(LocalMusicVariations, StrongVariationsDepartFurtherFromTheClipThanSubtleOnes) {
    for (const char* prompt : {"Bass", "Piano chords", "ambient texture"}) {
        ClipRequest request;
        request.prompt = prompt;
        request.bars = 1;
        request.seed = 8;
        const StereoAudio clip = compose(request).clip->mix;
        const auto likeness = [&](VariationAmount amount) {
            double sum = 0.0;
            for (int index = 0; index < 4; ++index) {
                sum += std::fabs(measure::correlation(clip, vary(request, index, amount).clip->mix));
            }
            return sum / 4.0;
        };
        EXPECT_LT(likeness(VariationAmount::strong), likeness(VariationAmount::subtle)) << prompt;
    }
}

}  // namespace
}  // namespace velmo::local_studio::music
