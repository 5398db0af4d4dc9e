// Chord voicings: the arrangement tables, and a sweep over every key, quality, voicing and octave that checks
// the notes stay in range, stay ordered and keep the chord's tones.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "music/chords.h"
#include "music/keys.h"
#include "music/voicing.h"
#include "support/alloc_hook.h"

namespace velmo::music {
namespace {

// Takes the octave as int so that the sweep can count with it; the value must fit in int8_t. The
// result is a heap vector, which makes this helper unsuitable for the allocation test at the end.
std::vector<int> voiced(const Chord& chord, VoicingType voicing, int octave) {
    std::vector<int> notes;
    for (const auto note : apply_voicing(chord, voicing, static_cast<std::int8_t>(octave))) {
        notes.push_back(note);
    }
    return notes;
}

// The close position is 60, 64, 67, 71. An inversion lifts the lowest notes by 12 one after the
// other, so the first turns 60 into 72. Open lifts the second and fourth notes, Spread everything
// after the second. Drop2 lowers the second note from the top, 67 to 55. Shell leaves out the
// fifth, and Rootless removes the root and lowers the third from 64 to 52.
TEST(Voicing, CMajor7InEveryVoicing) {
    const Chord cmaj7{NoteName::C, ChordQuality::Major7};
    struct Case {
        VoicingType voicing;
        std::vector<int> notes;
    };
    const Case cases[] = {
        {VoicingType::Root, {60, 64, 67, 71}},
        {VoicingType::FirstInversion, {64, 67, 71, 72}},
        {VoicingType::SecondInversion, {67, 71, 72, 76}},
        {VoicingType::ThirdInversion, {71, 72, 76, 79}},
        {VoicingType::Open, {60, 67, 76, 83}},
        {VoicingType::Drop2, {55, 60, 64, 71}},
        {VoicingType::Drop3, {60, 64, 67, 71}},  // needs five notes: close position
        {VoicingType::Spread, {60, 64, 79, 83}},
        {VoicingType::Shell, {60, 64, 71}},
        {VoicingType::Rootless, {52, 67, 71}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(voiced(cmaj7, c.voicing, 4), c.notes) << to_string(c.voicing);
    }
}

// Covers the chord sizes where a voicing behaves differently. A minor in octave 3 is 57, 60, 64,
// and its Shell has no seventh to use, so the fifth goes up to 76. Drop3 on C9 lowers the third
// note from the top, 67 to 55. At the edges, the lowered third of C major in octave -1 would be 4
// - 12 = -8 and becomes 0, and G7 in octave 9 collapses to four notes of 127.
TEST(Voicing, TriadsExtendedChordsAndTheEdgesOfTheRange) {
    struct Case {
        Chord chord;
        VoicingType voicing;
        int octave;
        std::vector<int> notes;
    };
    const Chord a_minor{NoteName::A, ChordQuality::Minor};
    const Case cases[] = {
        {a_minor, VoicingType::Shell, 3, {57, 60, 76}},
        {a_minor, VoicingType::ThirdInversion, 3, {57, 60, 64}},
        {a_minor, VoicingType::Drop2, 3, {57, 60, 64}},
        {a_minor, VoicingType::Rootless, 3, {48, 64}},
        {{NoteName::C, ChordQuality::Dominant9}, VoicingType::Drop3, 4, {55, 60, 64, 70, 74}},
        {{NoteName::C, ChordQuality::Major13}, VoicingType::Spread, 8, {108, 112, 127, 127, 127, 127}},
        {{NoteName::C, ChordQuality::Major}, VoicingType::Rootless, -1, {0, 7}},
        {{NoteName::G, ChordQuality::Dominant7}, VoicingType::FirstInversion, 9, {127, 127, 127, 127}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(voiced(c.chord, c.voicing, c.octave), c.notes)
            << c.chord.display_name() << " " << to_string(c.voicing) << " octave " << c.octave;
    }
}

// What is offered is narrower than what can be applied: a triad does not list Shell, yet
// apply_voicing still returns three notes for it.
TEST(Voicing, AvailableVoicingsGrowWithTheChord) {
    const auto as_vector = [](const Voicings& voicings) { return voicings.to_vector(); };
    using V = VoicingType;
    // The order is part of the contract, since the whole vector is compared: the six voicings that
    // also suit triads come first, then those that need four notes.
    EXPECT_EQ(as_vector(available_voicings(ChordQuality::Minor7)),
              (std::vector<V>{V::Root, V::FirstInversion, V::SecondInversion, V::Open, V::Spread, V::Rootless,
                              V::ThirdInversion, V::Drop2, V::Shell}));
    for (std::size_t q = 0; q < music::kChordQualityCount; ++q) {
        const auto quality = static_cast<ChordQuality>(q);
        const std::size_t n = music::note_count(quality);
        // Three notes give 6 voicings, four give 9, and five or six give 10.
        const std::size_t expected = n == 3 ? 6 : n == 4 ? 9 : 10;
        const auto voicings = available_voicings(quality);
        EXPECT_EQ(voicings.size(), expected) << q;
        EXPECT_EQ(std::count(voicings.begin(), voicings.end(), V::Shell), n >= 4 ? 1 : 0);
        // The first two positions are fixed for each quality, so an index of 0 or 1 means the same
        // voicing whatever the chord.
        EXPECT_EQ(voicings[0], V::Root);
        EXPECT_EQ(voicings[1], V::FirstInversion);
    }
}

// The chord feature offers the voicings of each key's diatonic sevenths: four notes everywhere, so nine.
TEST(Voicing, EveryDiatonicSeventhOffersNineVoicings) {
    for (unsigned root = 0; root < 12; ++root) {
        for (const auto scale : {music::ScaleType::Major, music::ScaleType::Minor}) {
            for (const auto& chord : music::Key{scale, music::note_name_from(root)}.diatonic_sevenths()) {
                EXPECT_EQ(available_voicings(chord.quality).size(), 9u) << chord.display_name();
            }
        }
    }
}

// The texts are looked up by the numeric value of the enum, so the list must follow the
// declaration order of VoicingType.
TEST(Voicing, DisplayTexts) {
    const std::vector<std::string> texts = {"Root",   "1st Inv", "2nd Inv", "3rd Inv", "Open",
                                            "Drop 2", "Drop 3",  "Spread",  "Shell",   "Rootless"};
    for (std::size_t v = 0; v < kVoicingTypeCount; ++v) {
        std::ostringstream out;
        out << static_cast<VoicingType>(v);
        EXPECT_EQ(out.str(), texts[v]);
    }
}

// Whether a voicing rearranges a chord of n notes (otherwise it stays in close position).
bool applies(VoicingType voicing, std::size_t n) {
    switch (voicing) {
        case VoicingType::ThirdInversion:
        case VoicingType::Drop2:
            return n >= 4;
        case VoicingType::Drop3:
            return n >= 5;
        default:
            return true;
    }
}

// The count depends on the voicing and the chord size but not on the octave, because clamped notes
// are kept as duplicates. For a ninth chord of five notes, Shell gives 3, Rootless 4 and the
// others 5.
std::size_t expected_count(VoicingType voicing, std::size_t n) {
    if (voicing == VoicingType::Shell) {
        return 3;
    }
    if (voicing == VoicingType::Rootless) {
        return n - 1;
    }
    return n;
}

// A multiset keeps repeated pitch classes, so a doubled or lost tone shows up as a difference. The
// notes must not be negative, because % would then give a negative class; the sweep checks the
// range before it calls this.
std::multiset<int> pitch_classes(const std::vector<int>& notes) {
    std::multiset<int> classes;
    for (const int note : notes) {
        classes.insert(note % 12);
    }
    return classes;
}

// The octaves run from -2 to 10, past both ends of the MIDI range, so clamping is exercised in
// both directions. Limiting values to a range never reverses their order, which is why sorted
// output can be required even there.
TEST(Voicing, SweepEveryRootQualityVoicingAndOctave) {
    for (unsigned root = 0; root < 12; ++root) {
        for (std::size_t q = 0; q < music::kChordQualityCount; ++q) {
            const Chord chord{music::note_name_from(root), static_cast<ChordQuality>(q)};
            const std::size_t n = music::note_count(chord.quality);
            std::multiset<int> chord_tones;
            for (const auto name : chord.note_names()) {
                chord_tones.insert(music::pitch_class(name));
            }
            for (std::size_t v = 0; v < kVoicingTypeCount; ++v) {
                const auto voicing = static_cast<VoicingType>(v);
                for (int octave = -2; octave <= 10; ++octave) {
                    const auto notes = voiced(chord, voicing, octave);
                    const std::string where = chord.display_name() + " " + std::string(to_string(voicing)) +
                                              " octave " + std::to_string(octave);
                    // ASSERT stops the test at the first mismatch, which also keeps front() and
                    // back() further down from being used on an empty vector.
                    ASSERT_EQ(notes.size(), expected_count(voicing, n)) << where;
                    for (const int note : notes) {
                        ASSERT_GE(note, 0) << where;
                        ASSERT_LE(note, 127) << where;
                    }
                    if (applies(voicing, n)) {
                        ASSERT_TRUE(std::is_sorted(notes.begin(), notes.end())) << where;
                    }
                    // Away from the ends of the MIDI range nothing is clamped, so the chord keeps its tones.
                    if (octave < 0 || octave > 4) {
                        continue;
                    }
                    const auto classes = pitch_classes(notes);
                    if (voicing == VoicingType::Rootless) {
                        auto without_root = chord_tones;
                        // Erasing through an iterator removes a single entry, where erasing by
                        // value would remove all equal ones. The find succeeds because interval 0
                        // puts the root among the chord tones.
                        without_root.erase(without_root.find(static_cast<int>(root)));
                        EXPECT_EQ(classes, without_root) << where;
                    } else if (voicing == VoicingType::Shell) {
                        const auto names = chord.note_names();
                        // Index 3 is the seventh in chords of four or more notes, and index 2 is
                        // the fifth of a triad. For Cmaj7 the expected classes are 0, 4 and 11.
                        const std::size_t top = n >= 4 ? 3 : 2;
                        EXPECT_EQ(classes, (std::multiset<int>{music::pitch_class(names[0]),
                                                               music::pitch_class(names[1]),
                                                               music::pitch_class(names[top])}))
                            << where;
                    } else {
                        EXPECT_EQ(classes, chord_tones) << where;
                    }
                    // No voicing spreads a chord wider than four octaves or moves it more than an octave
                    // below its root.
                    const int base = music::note_to_midi(chord.root, static_cast<std::int8_t>(octave));
                    EXPECT_GE(notes.front(), base - 12) << where;
                    EXPECT_LE(notes.back() - notes.front(), 48) << where;
                }
            }
        }
    }
}

// Walks through each voicing while allocations are being counted, so neither the notes nor the
// list of voicings may need heap storage. The sum makes the test use the results of the calls.
TEST(Voicing, VoicingAllocatesNothing) {
    velmo::test::AllocationScope scope;
    int sum = 0;
    for (std::size_t v = 0; v < kVoicingTypeCount; ++v) {
        for (const auto note :
             apply_voicing({NoteName::E, ChordQuality::Minor11}, static_cast<VoicingType>(v), 3)) {
            sum += note;
        }
        sum += static_cast<int>(available_voicings(ChordQuality::Dominant13).size());
    }
    EXPECT_GT(sum, 0);
    EXPECT_EQ(scope.allocations(), 0u);
}

}  // namespace
}  // namespace velmo::music
