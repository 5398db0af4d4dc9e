/*
 * Checks the stereo image of rendered two-bar clips: chords and textures must differ between left
 * and right, while bass and kick stay centred at the bottom. Each test builds its requests with
 * twoBars, renders them and measures only the finished mix. Channel correlation serves as the
 * upper limit on sameness, since two identical sides would give 1.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "AudioMeasures.h"
#include "ClipMaking.h"

namespace velmo::local_studio::music {
namespace {

ClipRequest twoBars(const std::string& prompt, const std::string& genre, std::uint32_t seed) {
    ClipRequest request;
    request.prompt = prompt;
    request.genre = genre;
    request.bpm = 160.0;  // 3 s: two bars, two chords
    request.bars = 2;
    request.seed = seed;
    return request;
}

// Every keys sound in turn over twenty seeds.
constexpr std::array<const char*, 7> kChordPrompts{"Piano chords", "electric piano", "Organ: gospel chords",
                                                   "lush strings", "Synth Pad",      "chords",
                                                   "warm keys"};
// Four genres against seven prompts repeat a pairing only after 28 seeds, so the twenty seeds
// below give twenty different ones. Seed 9 is "Organ: gospel chords" in Jazz.
constexpr std::array<const char*, 4> kGenres{"Pop", "Jazz", "House", "Ambient"};

TEST(LocalMusicChords, EveryChordClipSoundsThreePitchClassesInMostOfItsFramesAndSpreadsThemWide) {
    for (std::uint32_t seed = 0; seed < 20; ++seed) {
        const ClipRequest request =
            twoBars(kChordPrompts[seed % kChordPrompts.size()], kGenres[seed % kGenres.size()], seed);
        const StereoAudio clip = compose(request).clip->mix;
        const std::string label = request.prompt + " in " + request.genre + ", seed " + std::to_string(seed);
        // A thin chord and a narrow one are separate failures; the label names prompt, genre and
        // seed, enough to render the same clip again.
        EXPECT_GE(measure::thickChordShare(clip), 0.5) << label;
        EXPECT_LT(measure::channelCorrelation(clip), 0.98) << label;
    }
}

TEST(LocalMusicStereo, TexturesSpreadTheirGrainsAcrossBothSides) {
    for (std::uint32_t seed = 0; seed < 2; ++seed) {
        const StereoAudio clip = compose(twoBars("ambient texture", "Ambient", seed)).clip->mix;
        EXPECT_LT(measure::channelCorrelation(clip), 0.98) << "seed " << seed;
    }
}

TEST(LocalMusicStereo, BassAndKickStayInTheCentreBelow120Hz) {
    // Each clip holds a single low instrument, so the limit can be as tight as 1e-4.
    for (const auto& [prompt, genre] :
         {std::pair{"deep rolling sub", "Trap"}, std::pair{"funky slap bass", "Funk"},
          std::pair{"walking bass", "Jazz"}, std::pair{"808 drums", "Trap"},
          std::pair{"acoustic drums", "Rock"}}) {
        const StereoAudio clip = compose(twoBars(prompt, genre, 3)).clip->mix;
        EXPECT_LT(measure::sideShareBelow(clip, 120.0), 1e-4) << prompt;
    }
    // Under wide pads and spread hats too.
    const StereoAudio band = compose(twoBars("drums, bass and pads", "House", 3)).clip->mix;
    // A hundred times looser than for a lone instrument, because other parts may reach below 120
    // Hz too. The correlation limit next to it keeps a plain mono mix from passing.
    EXPECT_LT(measure::sideShareBelow(band, 120.0), 0.01);
    EXPECT_LT(measure::channelCorrelation(band), 0.99);
}

}  // namespace
}  // namespace velmo::local_studio::music
