#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "AudioMeasures.h"
#include "ClipMaking.h"
#include "support/debug_wav.h"
#include "support/signals.h"

namespace velmo::local_studio::music {
namespace {

const std::set<int> kCMinor{0, 2, 3, 5, 7, 8, 10};

ClipRequest cMinorAt100(const std::string& prompt, const std::string& genre = "Hip-Hop",
                        std::int64_t bars = 4) {
    ClipRequest request;
    request.prompt = prompt;
    request.genre = genre;
    request.key = "C";
    request.scale = "minor";
    request.bars = bars;
    request.beatsPerBar = 4;
    request.bpm = 100.0;
    request.seed = 7;
    return request;
}

Rendered composed(const ClipRequest& request) {
    RenderOutcome outcome = compose(request);
    EXPECT_TRUE(outcome.ok()) << outcome.error;
    return outcome.ok() ? std::move(*outcome.clip) : Rendered{};
}

TEST(LocalMusicInstruments, ABassPromptPlaysLowNotesOfTheKeyForExactlyItsBars) {
    // One genre per bass sound: the sub, the detuned growl and the finger bass.
    for (const char* genre : {"Hip-Hop", "Drum & Bass", "Rock"}) {
        const Rendered clip = composed(cMinorAt100("Bass: deep bassline", genre));
        ASSERT_EQ(clip.mix.frames(), 423360u);  // 4 bars of 4 beats at 100 BPM
        test::write_debug_wav(std::string("bass-") + genre, clip.mix.interleaved, 2, kSampleRate);
        // Below 120 Hz the bass's sub tone carries its fundamental clear of the filter's resonance and the
        // detuned oscillators' beating; read at an eighth of the rate, which still holds 2.7 kHz.
        const std::vector<float> low = measure::lowPassed(measure::monoOf(clip.mix), 120.0, kSampleRate);
        std::vector<float> mono;
        for (std::size_t i = 0; i < low.size(); i += 8) {
            mono.push_back(low[i]);
        }
        const double rate = kSampleRate / 8.0;
        // Each sixteenth after its first 10 ms: a note's steady part wherever one sounds.
        const std::vector<double> pitches =
            measure::stepPitches(mono, rate, static_cast<std::size_t>(15.0 / 100.0 * rate),
                                 static_cast<std::size_t>(0.01 * rate), 30.0, 400.0);
        for (const double frequency : pitches) {
            double offset = 0.0;
            const int note = measure::midiNoteOf(frequency, &offset);
            EXPECT_LT(frequency, 250.0) << genre;
            EXPECT_LT(std::fabs(offset), 0.3) << genre << " at " << frequency << " Hz";
            EXPECT_TRUE(kCMinor.count(note % 12)) << genre << ": " << frequency << " Hz is not in C minor";
        }
        EXPECT_GE(pitches.size(), 16u) << genre;
    }
}

TEST(LocalMusicInstruments, AWalkingBassMovesToAnotherNoteOfTheKeyOnEveryBeat) {
    for (std::uint32_t seed = 0; seed < 2; ++seed) {
        ClipRequest request = cMinorAt100("walking bass", "Jazz", 2);
        request.seed = seed;
        const Rendered clip = composed(request);
        // The fundamental below 120 Hz as in the bass test above, read at an eighth of the rate.
        const std::vector<float> low = measure::lowPassed(measure::monoOf(clip.mix), 120.0, kSampleRate);
        std::vector<float> mono;
        for (std::size_t i = 0; i < low.size(); i += 8) {
            mono.push_back(low[i]);
        }
        const double rate = kSampleRate / 8.0;
        // The first eighth of each beat after 15 ms: the beat's own note, before any skip note after it.
        const auto beat = static_cast<std::size_t>(0.6 * rate);
        std::vector<int> notes;
        for (std::size_t from = 0; from + beat <= mono.size(); from += beat) {
            const double frequency =
                measure::fundamentalOf(mono, from + static_cast<std::size_t>(0.015 * rate),
                                       beat / 2 - static_cast<std::size_t>(0.015 * rate), rate, 30.0, 400.0);
            ASSERT_GT(frequency, 0.0) << "seed " << seed << ", beat " << notes.size();
            notes.push_back(measure::midiNoteOf(frequency));
            EXPECT_TRUE(kCMinor.count(notes.back() % 12)) << "seed " << seed << ": " << frequency << " Hz";
        }
        ASSERT_EQ(notes.size(), 8u);
        for (std::size_t index = 0; index < notes.size(); ++index) {
            EXPECT_NE(notes[index], notes[(index + 1) % notes.size()])
                << "seed " << seed << ", beat " << index;
        }
    }
}

TEST(LocalMusicInstruments, ADrumPromptHitsOnlyOnTheSixteenthGrid) {
    for (const char* genre : {"Hip-Hop", "House", "Drum & Bass", "Rock"}) {
        const Rendered clip = composed(cMinorAt100("Drums: tight kit", genre, 2));
        test::write_debug_wav(std::string("drums-") + genre, clip.mix.interleaved, 2, kSampleRate);
        // The second difference (+12 dB an octave): the kicks' tails, which in an 808 kit ring on under the
        // next hits and would hide where they start, fall 80 dB below the hits' attacks.
        const std::vector<float> mono = measure::monoOf(clip.mix);
        std::vector<float> high(mono.size(), 0.0f);
        for (std::size_t i = 2; i < mono.size(); ++i) {
            high[i] = mono[i] - 2.0f * mono[i - 1] + mono[i - 2];
        }
        const std::vector<std::size_t> onsets = measure::onsetsOf(high, kSampleRate);
        const double sixteenth = 15.0 / 100.0 * kSampleRate;
        // At least the hats of the sparsest pattern: one a beat.
        EXPECT_GE(onsets.size(), 7u) << genre;
        for (const std::size_t onset : onsets) {
            const double grid = std::round(static_cast<double>(onset) / sixteenth) * sixteenth;
            EXPECT_LE(std::fabs(static_cast<double>(onset) - grid), 0.002 * kSampleRate)
                << genre << ": onset at " << onset / kSampleRate << " s";
        }
    }
}

TEST(LocalMusicInstruments, AChordPromptSoundsAtLeastThreePitchClassesOfTheScaleAtOnce) {
    for (const char* prompt : {"Synth Pad: warm chords", "Strings: lush", "Organ: gospel chords"}) {
        const Rendered clip = composed(cMinorAt100(prompt, "Hip-Hop", 2));
        test::write_debug_wav(std::string("chords-") + prompt, clip.mix.interleaved, 2, kSampleRate);
        const std::vector<float> mono = measure::monoOf(clip.mix);
        // Half a second from the second beat of the second bar: a chord has risen and still sounds.
        const auto from = static_cast<std::size_t>((4.0 + 1.0) * 0.6 * kSampleRate);
        const std::set<int> classes = measure::soundingPitchClasses(
            mono, from, static_cast<std::size_t>(0.25 * kSampleRate), kSampleRate, 0.3);
        EXPECT_GE(classes.size(), 3u) << prompt;
        for (const int pitchClass : classes) {
            EXPECT_TRUE(kCMinor.count(pitchClass)) << prompt << ": pitch class " << pitchClass;
        }
    }
}

TEST(LocalMusicInstruments, ATexturePromptSwellsWithoutAnyAttackAsSharpAsTheDrumKits) {
    const std::vector<float> drums = measure::monoOf(composed(cMinorAt100("Drums", "Hip-Hop", 2)).mix);
    const std::vector<float> texture =
        measure::monoOf(composed(cMinorAt100("FX / Texture: ambient drone", "Hip-Hop", 2)).mix);
    const std::vector<double> drumRises = measure::onsetRisesDb(drums, kSampleRate);
    ASSERT_FALSE(drumRises.empty());
    const double gentlestHit = *std::min_element(drumRises.begin(), drumRises.end());
    EXPECT_LT(measure::sharpestRiseDb(texture, kSampleRate), gentlestHit);
    EXPECT_GT(test::rms(texture), 0.02);
}

TEST(LocalMusicInstruments, EveryInstrumentsLoopJoinsItsEndToItsStartWithoutAClick) {
    for (const char* prompt :
         {"Drums", "Bass", "Piano chords", "Synth Pad", "Synth Lead: melody", "Pluck arp", "Vocals",
          "ambient texture", "Electric Guitar", "lo-fi drums", "acoustic drums", "funky slap bass",
          "acid bass", "walking bass", "electric piano", "organ", "strings"}) {
        const Rendered clip = composed(cMinorAt100(prompt, "Hip-Hop", 2));
        EXPECT_LT(measure::seamStepRatio(measure::monoOf(clip.mix)), 2.0) << prompt;
    }
}

TEST(LocalMusicInstruments, EveryNoteOfALeadLiesInTheKey) {
    for (const char* scale : {"dorian", "mixolydian", "pentatonic", "major"}) {
        ClipRequest request = cMinorAt100("Synth Lead: melody", "Hip-Hop", 2);
        request.key = "D";
        request.scale = scale;
        const std::vector<float> mono = measure::monoOf(composed(request).mix);
        const std::set<int> allowed =
            scale == std::string("dorian")       ? std::set<int>{2, 4, 5, 7, 9, 11, 0}
            : scale == std::string("mixolydian") ? std::set<int>{2, 4, 6, 7, 9, 11, 0}
            : scale == std::string("pentatonic") ? std::set<int>{2, 4, 6, 9, 11}
                                                 : std::set<int>{2, 4, 6, 7, 9, 11, 1};
        // Each sixteenth after its first 60 ms, when the note before has let go.
        const std::vector<double> pitches =
            measure::stepPitches(mono, kSampleRate, static_cast<std::size_t>(15.0 / 100.0 * kSampleRate),
                                 static_cast<std::size_t>(0.06 * kSampleRate), 150.0, 1200.0);
        for (const double frequency : pitches) {
            EXPECT_TRUE(allowed.count(measure::midiNoteOf(frequency) % 12))
                << scale << ": " << frequency << " Hz";
        }
        EXPECT_GE(pitches.size(), 6u) << scale;
    }
}

}  // namespace
}  // namespace velmo::local_studio::music
