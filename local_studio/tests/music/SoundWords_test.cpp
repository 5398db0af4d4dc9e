/*
 * Checks that the words of a prompt choose the sound of an instrument, in two ways. Some tests
 * render short clips through timbreOf, reduce each to three numbers and compare those, either for
 * being apart or for leaning in a stated direction. The others render nothing to compare words:
 * they look at what readPrompt returns, or at the sound picked from a plan and the words read. All
 * renders use the same tempo, length and seed, so only prompt and genre can move the numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "AudioMeasures.h"
#include "ClipMaking.h"
#include "GenreSounds.h"
#include "KeyScale.h"
#include "PromptWords.h"

namespace velmo::local_studio::music {
namespace {

struct Timbre {
    double centroidHz;
    double attackDb;  // the steepest rise over 10 ms
    double subShare;  // of the energy, below 100 Hz
};

// Expects the render to succeed: the clip is dereferenced without a check. The mix is copied out
// because the outcome is a temporary.
Timbre timbreOf(const std::string& prompt, const std::string& genre) {
    ClipRequest request;
    request.prompt = prompt;
    request.genre = genre;
    request.bpm = 120.0;
    request.bars = 1;
    request.seed = 5;
    const StereoAudio clip = compose(request).clip->mix;
    const std::vector<float> mono = measure::monoOf(clip);
    return {measure::spectralCentroid(mono, kSampleRate), measure::attackRiseDb(mono, kSampleRate),
            measure::energyShareBelow(mono, 100.0, kSampleRate)};
}

// Two sounds a listener tells apart: a quarter brighter or darker, striking 10 dB sharper or softer, or a
// tenth more or less of their energy in the sub.
bool audiblyApart(const Timbre& a, const Timbre& b) {
    // One difference is enough. The logarithm makes the brightness test the same in both
    // directions: 1000 Hz against 1300 Hz passes, 1000 Hz against 900 Hz does not. Two centroids
    // of 0 give NaN, which compares false and so counts as alike.
    return std::fabs(std::log2(a.centroidHz / b.centroidHz)) > std::log2(1.25) ||
           std::fabs(a.attackDb - b.attackDb) > 10.0 || std::fabs(a.subShare - b.subShare) > 0.1;
}

struct SoundCase {
    const char* prompt;
    const char* genre;
};

// The words of each instrument against each other: every pair of sounds differs audibly. The table is
// written to the test's output folder (timbre.csv) for a person to read.
TEST(LocalMusicSoundWords, EachSoundWordOfAnInstrumentGivesAnAudiblyDifferentSound) {
    // Sounds are compared only within their own row, 33 pairs in all; a bass and a piano are never
    // set against each other. A new sound must differ from every other in its row.
    const std::vector<std::vector<SoundCase>> instruments{
        {{"deep rolling sub", "Pop"},
         {"funky slap bass", "Pop"},
         {"finger bass", "Pop"},
         {"pluck bass", "Pop"},
         {"acid bass", "Pop"}},
        {{"808 drums", "Pop"}, {"909 drums", "Pop"}, {"acoustic drums", "Pop"}, {"lo-fi drums", "Pop"}},
        {{"piano", "Pop"}, {"electric piano", "Pop"}, {"organ", "Pop"}, {"strings", "Pop"}, {"pad", "Pop"}},
        {{"bright piano", "Pop"}, {"dark piano", "Pop"}},
        {{"flute melody", "Pop"}, {"whistle melody", "Pop"}, {"saw lead", "Pop"}, {"voice", "Pop"}},
    };
    std::string table = "prompt,genre,centroid Hz,attack dB,sub share\n";
    for (const auto& sounds : instruments) {
        std::vector<Timbre> measured;
        for (const SoundCase& sound : sounds) {
            measured.push_back(timbreOf(sound.prompt, sound.genre));
            char row[160];
            // Fields are not quoted, so a prompt with a comma would shift the columns. A row
            // longer than the buffer is cut, not overrun.
            std::snprintf(row, sizeof row, "%s,%s,%.0f,%.1f,%.3f\n", sound.prompt, sound.genre,
                          measured.back().centroidHz, measured.back().attackDb, measured.back().subShare);
            table += row;
        }
        for (std::size_t a = 0; a < sounds.size(); ++a) {
            for (std::size_t b = a + 1; b < sounds.size(); ++b) {
                // A failed EXPECT lets the loop go on, so the table is still written with all
                // twenty sounds when some pair is too alike.
                EXPECT_TRUE(audiblyApart(measured[a], measured[b]))
                    << sounds[a].prompt << " and " << sounds[b].prompt << " sound alike";
            }
        }
    }
    measure::writeTestOutput("timbre.csv", table);
}

TEST(LocalMusicSoundWords, TheSoundsLeanTheWayTheirWordsSay) {
    const Timbre sub = timbreOf("deep rolling sub", "Pop");
    const Timbre slap = timbreOf("funky slap bass", "Pop");
    const Timbre finger = timbreOf("finger bass", "Pop");
    EXPECT_GT(sub.subShare, slap.subShare);
    EXPECT_LT(sub.centroidHz, finger.centroidHz);
    // Stricter than being apart, which needs a factor of 1.25 and no direction: a finger bass at
    // 500 Hz needs a slap above 700 Hz.
    EXPECT_GT(slap.centroidHz, 1.4 * finger.centroidHz);
    const Timbre machine808 = timbreOf("808 drums", "Pop");
    const Timbre machine909 = timbreOf("909 drums", "Pop");
    const Timbre acoustic = timbreOf("acoustic drums", "Pop");
    const Timbre lofi = timbreOf("lo-fi drums", "Pop");
    EXPECT_GT(machine808.subShare, machine909.subShare);
    EXPECT_LT(lofi.centroidHz, acoustic.centroidHz);
    EXPECT_LT(timbreOf("dark piano", "Pop").centroidHz, timbreOf("bright piano", "Pop").centroidHz);
    // The slap's pop and the pluck strike where the sub and the finger bass swell in legato.
    EXPECT_GT(slap.attackDb, finger.attackDb + 10.0);
    EXPECT_GT(timbreOf("pluck bass", "Pop").attackDb, sub.attackDb + 10.0);
}

TEST(LocalMusicSoundWords, WordsTheStudioDoesNotKnowLeaveTheGenresSound) {
    ClipRequest request;
    for (const char* genre : {"Jazz", "Trap", "Funk", "Soul", "Rock", "Polka"}) {
        request.genre = genre;
        // The plan is made with no prompt set in the request, so the genre is the only thing that
        // changes between rounds; the words reach the choice only through readPrompt.
        const Plan plan = makePlan(request, *keyScaleOf("C", "minor"), kSampleRate, Choices{});
        // Compares two answers instead of naming the expected sound, so a genre may be given
        // another bass, kit or keys without a change here.
        EXPECT_EQ(bassSoundOf(plan, readPrompt("bass, zorbly")), bassSoundOf(plan, readPrompt("bass")))
            << genre;
        EXPECT_EQ(drumKitOf(plan, readPrompt("glimmering drums")), drumKitOf(plan, readPrompt("drums")))
            << genre;
        EXPECT_EQ(keysSoundOf(plan, readPrompt("chords of the flurb")),
                  keysSoundOf(plan, readPrompt("chords")))
            << genre;
    }
    // The genre's sound is its own: the same word in two genres sounds apart.
    EXPECT_TRUE(audiblyApart(timbreOf("bass", "Trap"), timbreOf("bass", "Funk")));
    // The equalities above would also hold if every genre had one and the same sound; these pairs
    // rule that out for bass, drums and chords.
    EXPECT_TRUE(audiblyApart(timbreOf("drums", "Trap"), timbreOf("drums", "Rock")));
    EXPECT_TRUE(audiblyApart(timbreOf("chords", "Gospel"), timbreOf("chords", "Ambient")));
}

// What a prompt's words ask for, read as the composer reads them.
struct ReadCase {
    const char* prompt;
    // Compared as a whole vector, so order and repeats count.
    std::vector<Family> families;
    // Empty when the words choose no bass sound, which differs from choosing a default one; the
    // same goes for the kit.
    std::optional<BassSound> bass;
    std::optional<DrumKit> kit;
    // Not optional: the cases that name no keys expect `bed`.
    KeysSound keys;
};

TEST(LocalMusicSoundWords, APromptsSoundWordsChooseTheSoundNotAnotherInstrument) {
    // Family and sound are read separately. "808 drums" is for the drums family alone and still
    // sets a bass sound, while "808" by itself asks for the bass family. "Pluck arp" is a melody
    // with the pluck sound. "subtle keys" starts with the letters of "sub" and must set no bass.
    for (const ReadCase& c : std::vector<ReadCase>{
             {"808 drums", {Family::drums}, BassSound::sub, DrumKit::electronic808, KeysSound::bed},
             {"808", {Family::bass}, BassSound::sub, DrumKit::electronic808, KeysSound::bed},
             {"Pluck bass", {Family::bass}, BassSound::pluck, std::nullopt, KeysSound::bed},
             {"Pluck arp", {Family::melody}, BassSound::pluck, std::nullopt, KeysSound::bed},
             {"lo-fi dusty beat", {Family::drums}, std::nullopt, DrumKit::lofi, KeysSound::bed},
             {"Walking upright bass", {Family::bass}, BassSound::walking, std::nullopt, KeysSound::bed},
             {"electric piano", {Family::chords}, std::nullopt, std::nullopt, KeysSound::electricPiano},
             {"Rhodes", {Family::chords}, std::nullopt, std::nullopt, KeysSound::electricPiano},
             {"lush strings", {Family::chords}, std::nullopt, std::nullopt, KeysSound::strings},
             {"subtle keys", {Family::chords}, std::nullopt, std::nullopt, KeysSound::piano},
         }) {
        const PromptWords words = readPrompt(c.prompt);
        EXPECT_EQ(words.families, c.families) << c.prompt;
        EXPECT_EQ(words.bass, c.bass) << c.prompt;
        EXPECT_EQ(words.kit, c.kit) << c.prompt;
        EXPECT_EQ(words.keys, c.keys) << c.prompt;
    }
}

}  // namespace
}  // namespace velmo::local_studio::music
