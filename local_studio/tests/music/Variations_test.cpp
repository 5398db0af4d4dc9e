/*
 * Checks that variations of a clip are new to the ear yet can be made again. A request goes
 * through vary, or through varyAwayFrom when the audio the client already has is known, and the
 * candidates are correlated with the clip and with each other. Lower correlation means further
 * apart. Other tests compare samples exactly, since the same request, index and amount must give
 * the same audio, and check which indices are refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "AudioMeasures.h"
#include "ClipMaking.h"
#include "support/debug_wav.h"
#include "support/signals.h"

namespace velmo::local_studio::music {
namespace {

// One instrument and genre per seed, in turn, so twenty seeds cover every part in several genres; a bar
// at 150 BPM keeps each clip at 1.6 s.
constexpr std::array<const char*, 7> kPrompts{"Drums",      "Bass",      "Piano chords",   "Synth Pad",
                                              "Synth Lead", "Pluck arp", "ambient texture"};
// Three genres against seven prompts repeat a pairing only after 21 seeds, so twenty seeds never
// do. Seed 10 is "Synth Pad" in Hip-Hop.
constexpr std::array<const char*, 3> kGenres{"House", "Hip-Hop", "Rock"};

ClipRequest oneBar(std::uint32_t seed) {
    ClipRequest request;
    request.prompt = kPrompts[seed % kPrompts.size()];
    request.genre = kGenres[seed % kGenres.size()];
    request.bpm = 150.0;
    request.bars = 1;
    request.seed = seed;
    return request;
}

// Candidates 0 to 3 in order, made with varyAwayFrom when `heard` is given and with vary
// otherwise. A failed render is reported and leaves its place default-constructed, so the result
// has four entries either way.
std::array<StereoAudio, 4> candidatesOf(const ClipRequest& request, VariationAmount amount,
                                        const std::optional<SourceAudio>& heard = std::nullopt) {
    std::array<StereoAudio, 4> candidates;
    for (int index = 0; index < 4; ++index) {
        RenderOutcome outcome =
            heard ? varyAwayFrom(request, index, amount, *heard).outcome : vary(request, index, amount);
        // EXPECT, because GoogleTest's ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(outcome.ok()) << outcome.error;
        if (outcome.ok()) {
            candidates[static_cast<std::size_t>(index)] = std::move(outcome.clip->mix);
        }
    }
    return candidates;
}

// Twenty runs of a variation request: four candidates, none heard as the clip again (correlation below
// 0.95) and no two heard as one (below 0.9).
void expectFourDistinctCandidatesInEveryRun(VariationAmount amount) {
    for (std::uint32_t seed = 0; seed < 20; ++seed) {
        const ClipRequest request = oneBar(seed);
        const StereoAudio clip = compose(request).clip->mix;
        const std::array<StereoAudio, 4> candidates = candidatesOf(request, amount);
        const std::string label =
            std::string(request.prompt) + " in " + request.genre + ", seed " + std::to_string(seed);
        for (std::size_t a = 0; a < 4; ++a) {
            // Lengths are checked before anything is correlated. A mismatch leaves this function
            // at once, and the remaining seeds are not tried.
            ASSERT_EQ(candidates[a].frames(), clip.frames()) << label;
            const double likeClip = measure::correlation(clip, candidates[a]);
            EXPECT_LT(likeClip, 0.95) << label << ": candidate " << a << " and the clip";
            // Keeps the audio of a candidate that is too like its clip, so that a person can
            // listen to it.
            if (likeClip >= 0.95) {
                test::write_debug_wav("variation-like-its-clip", candidates[a].interleaved, 2, kSampleRate);
            }
            // Starting at a + 1 takes each of the six pairs once. With the four comparisons to the
            // clip that makes ten per seed.
            for (std::size_t b = a + 1; b < 4; ++b) {
                EXPECT_LT(measure::correlation(candidates[a], candidates[b]), 0.9)
                    << label << ": candidates " << a << " and " << b;
            }
        }
    }
}

TEST(LocalMusicVariations, EveryRunGivesFourSubtleCandidatesUnlikeTheClipAndUnlikeEachOther) {
    expectFourDistinctCandidatesInEveryRun(VariationAmount::subtle);
}

TEST(LocalMusicVariations, EveryRunGivesFourStrongCandidatesUnlikeTheClipAndUnlikeEachOther) {
    expectFourDistinctCandidatesInEveryRun(VariationAmount::strong);
}

TEST(LocalMusicVariations,
     ACandidateThatWouldRepeatTheClipTheClientHasDepartsFurtherAndIsMadeAgainByItsDeparture) {
    // The client's clip came from another seed and happens to be what one candidate would be. A bass has five
    // or six rhythms, so the departure of candidate 1, 2 or 3 would land on another's.
    struct Case {
        const char* prompt;
        const char* genre;
        std::uint32_t seed;
        int likeTheClip;
    };
    for (const auto [prompt, genre, seed, likeTheClip] :
         {Case{"Synth Pad", "House", 3, 0}, Case{"Drums", "House", 3, 0}, Case{"Bass", "House", 3, 2},
          Case{"Bass", "House", 3, 3}, Case{"Bass", "Jazz", 0, 1}}) {
        const std::string label = std::string(prompt) + " in " + genre + ", seed " + std::to_string(seed) +
                                  ", like candidate " + std::to_string(likeTheClip);
        // oneBar supplies tempo, length and seed; its prompt and genre are replaced by those of
        // the case.
        ClipRequest request = oneBar(seed);
        request.prompt = prompt;
        request.genre = genre;
        // Rendering the candidate itself gives audio that this candidate would repeat exactly, the
        // clash the test needs.
        const StereoAudio heard = vary(request, likeTheClip, VariationAmount::subtle).clip->mix;
        const SourceAudio asUploaded{heard.interleaved, 2, heard.sampleRate};
        const std::array<StereoAudio, 4> candidates =
            candidatesOf(request, VariationAmount::subtle, asUploaded);
        for (std::size_t a = 0; a < 4; ++a) {
            // Tighter than the 0.95 allowed against the clip in the runs above: here the clip
            // counts like one more candidate.
            EXPECT_LT(measure::correlation(heard, candidates[a]), 0.9) << label << ": candidate " << a;
            for (std::size_t b = a + 1; b < 4; ++b) {
                EXPECT_LT(measure::correlation(candidates[a], candidates[b]), 0.9)
                    << label << ": candidates " << a << " and " << b;
            }
        }
        // Asked for again because candidatesOf keeps only the audio and drops the departure.
        const Variation departed = varyAwayFrom(request, likeTheClip, VariationAmount::subtle, asUploaded);
        // 0 to 3 are the candidates' own departures, so one that had to move must take a number
        // from 4 up.
        EXPECT_GE(departed.departure, 4) << label;
        // The departure alone must be enough to get the same samples from vary, without the
        // client's audio.
        EXPECT_EQ(vary(request, departed.departure, VariationAmount::subtle).clip->mix.interleaved,
                  departed.outcome.clip->mix.interleaved)
            << label;
        // The others were unlike it already and kept their own departures.
        const int other = (likeTheClip + 1) % 4;
        // One neighbour is checked per case; after candidate 3 it wraps round to 0.
        EXPECT_EQ(varyAwayFrom(request, other, VariationAmount::subtle, asUploaded).departure, other)
            << label;
    }
}

TEST(LocalMusicVariations, TheSameCandidateIsMadeAgainFromTheSameSeed) {
    ClipRequest request;
    request.prompt = "Bass";
    request.bars = 1;
    request.seed = 9;
    EXPECT_EQ(vary(request, 2, VariationAmount::strong).clip->mix.interleaved,
              vary(request, 2, VariationAmount::strong).clip->mix.interleaved);
    // vary takes departures beyond the four candidates but refuses 16 and negative ones.
    // varyAwayFrom refuses 4 already, as its index names a candidate. The last check has a valid
    // index and fails for the empty audio.
    EXPECT_FALSE(vary(request, 16, VariationAmount::subtle).ok());
    EXPECT_FALSE(vary(request, -1, VariationAmount::subtle).ok());
    EXPECT_FALSE(varyAwayFrom(request, 4, VariationAmount::subtle, SourceAudio{{0.0f, 0.0f}, 2, kSampleRate})
                     .outcome.ok());
    EXPECT_FALSE(
        varyAwayFrom(request, 0, VariationAmount::subtle, SourceAudio{{}, 2, kSampleRate}).outcome.ok());
}

TEST(LocalMusicVariations, StrongVariationsDepartFurtherFromTheClipThanSubtleOnes) {
    for (const char* prompt : {"Bass", "Piano chords", "ambient texture"}) {
        ClipRequest request;
        request.prompt = prompt;
        request.bars = 1;
        request.seed = 8;
        const StereoAudio clip = compose(request).clip->mix;
        // Mean size of the correlation over the four candidates. Without fabs, 0.8 and −0.8 would
        // cancel out and look like no likeness at all. Only the means are compared, so a single
        // strong candidate may be closer to the clip than a subtle one.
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
