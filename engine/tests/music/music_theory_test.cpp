// Notes, scales, keys and chords: the naming, MIDI arithmetic and diatonic harmony the chord feature builds
// on.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "music/chords.h"
#include "music/keys.h"
#include "music/notes.h"
#include "music/scales.h"

namespace velmo::music {
namespace {

// Goes through operator<<, so a test that calls this checks the stream output of the type, not a
// to_string function.
template <typename T>
std::string displayed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Each element is cast to int, so lists of narrow integers compare with plain int vectors and a
// failed check prints numbers where an 8-bit type could print characters.
template <typename List>
std::vector<int> as_ints(const List& list) {
    std::vector<int> values;
    for (const auto value : list) {
        values.push_back(static_cast<int>(value));
    }
    return values;
}

// The order of the input is kept, so the callers compare spelling and sequence at once.
std::vector<std::string> note_texts(const auto& names) {
    std::vector<std::string> texts;
    for (const NoteName name : names) {
        texts.emplace_back(music::to_string(name));
    }
    return texts;
}

// Keeps the chords in the order of the scale degrees, which lets the expected lists below be read
// as degrees one to seven.
std::vector<std::string> chord_names(const music::DiatonicChords& chords) {
    std::vector<std::string> names;
    for (const Chord& chord : chords) {
        names.push_back(chord.display_name());
    }
    return names;
}

TEST(Notes, NamesUseSharpsOnlyAndNumbersWrapModulo12) {
    const std::vector<std::string> expected = {"C",  "C#", "D",  "D#", "E",  "F",
                                               "F#", "G",  "G#", "A",  "A#", "B"};
    // Three octaves of input show the wrap: 14 becomes 14 % 12 = 2, which is D, and 35 becomes 11,
    // which is B.
    for (unsigned n = 0; n < 36; ++n) {
        EXPECT_EQ(music::to_string(music::note_name_from(n)), expected[n % 12]) << n;
    }
    EXPECT_EQ(displayed(NoteName::FSharp), "F#");
}

// The number is (octave + 1) * 12 plus the pitch class, then limited to 0..127. C4 is 5 * 12 = 60
// and G#0 is 12 + 8 = 20. A9 would be 129 and becomes 127, while B-2 would be -1 and becomes 0.
// Octave 127 gives 1547 for B before clamping, so the arithmetic must be wider than 8 bits or the
// result would wrap instead.
TEST(Notes, NoteToMidiPlacesMiddleCInOctave4AndClamps) {
    struct Case {
        NoteName note;
        // Held as int so that a failure message prints the octave as a number. It is narrowed to
        // int8_t only for the call, and the rows stay within -128..127.
        int octave;
        int midi;
    };
    const Case cases[] = {
        {NoteName::C, 4, 60},  {NoteName::A, 4, 69},      {NoteName::C, -1, 0},   {NoteName::G, 9, 127},
        {NoteName::A, 9, 127}, {NoteName::B, -2, 0},      {NoteName::C, -128, 0}, {NoteName::B, 127, 127},
        {NoteName::B, -1, 11}, {NoteName::GSharp, 0, 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(music::note_to_midi(c.note, static_cast<std::int8_t>(c.octave)), c.midi)
            << music::to_string(c.note) << c.octave;
    }
}

TEST(Notes, MidiToStringWritesTheSignedOctave) {
    EXPECT_EQ(music::midi_to_string(60), "C4");
    EXPECT_EQ(music::midi_to_string(0), "C-1");
    EXPECT_EQ(music::midi_to_string(127), "G9");
    EXPECT_EQ(music::midi_to_string(69), "A4");
    EXPECT_EQ(music::midi_to_string(11), "B-1");
    EXPECT_EQ(music::midi_to_string(12), "C0");
    EXPECT_EQ(music::midi_to_string(61), "C#4");
    // The two conversions agree over the whole MIDI range.
    for (int midi = 0; midi < 128; ++midi) {
        const auto name = music::note_name_from(static_cast<unsigned>(midi));
        // Integer division recovers the octave: 61 / 12 - 1 = 4, and with the name C# the round
        // trip gives 61 again. The 128 values span octaves -1 to 9, and none of them is clamped,
        // so an exact match is required.
        EXPECT_EQ(music::note_to_midi(name, static_cast<std::int8_t>(midi / 12 - 1)), midi);
    }
}

TEST(Scales, IntervalsAndTexts) {
    // The extra parentheses around the vector are needed because the preprocessor splits macro
    // arguments at commas inside braces.
    EXPECT_EQ(as_ints(music::scale_intervals(ScaleType::Major)), (std::vector<int>{0, 2, 4, 5, 7, 9, 11}));
    EXPECT_EQ(as_ints(music::scale_intervals(ScaleType::Minor)), (std::vector<int>{0, 2, 3, 5, 7, 8, 10}));
    EXPECT_EQ(displayed(ScaleType::Major), "Major");
    EXPECT_EQ(displayed(ScaleType::Minor), "Minor");
}

// A degree is the root plus a scale interval, modulo 12. In A minor the third degree is 9 + 3 =
// 12, which wraps to C. In F# major the seventh is 6 + 11 = 17, which wraps to 5 and is spelled F,
// because the names have no E#.
TEST(Keys, ScaleDegreesWrapAroundTheOctave) {
    EXPECT_EQ(note_texts(Key{ScaleType::Minor, NoteName::A}.scale_degrees()),
              (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G"}));
    EXPECT_EQ(note_texts(Key{ScaleType::Major, NoteName::FSharp}.scale_degrees()),
              (std::vector<std::string>{"F#", "G#", "A#", "B", "C#", "D#", "F"}));
}

TEST(Keys, DisplayIsRootBlankScale) {
    EXPECT_EQ(displayed(Key{ScaleType::Major, NoteName::C}), "C Major");
    EXPECT_EQ(displayed(Key{ScaleType::Minor, music::note_name_from(6)}), "F# Minor");
}

// The same seven chords appear for C major and A minor, only starting from a different degree,
// since both keys use the same notes. From the ninths up, the chord on B is named as a minor
// chord: Bm7b5 is followed by Bm9, Bm11 and Bm13.
TEST(Keys, DiatonicFamiliesByDisplayName) {
    struct Case {
        Key key;
        // A pointer to a member function lets one table drive the five chord families, so a new
        // family needs only new rows.
        music::DiatonicChords (Key::*family)() const;
        std::vector<std::string> names;
    };
    const Key c_major{ScaleType::Major, NoteName::C};
    const Key a_minor{ScaleType::Minor, NoteName::A};
    const Case cases[] = {
        {c_major, &Key::diatonic_triads, {"C", "Dm", "Em", "F", "G", "Am", "Bdim"}},
        {a_minor, &Key::diatonic_triads, {"Am", "Bdim", "C", "Dm", "Em", "F", "G"}},
        {c_major, &Key::diatonic_sevenths, {"Cmaj7", "Dm7", "Em7", "Fmaj7", "G7", "Am7", "Bm7b5"}},
        {a_minor, &Key::diatonic_sevenths, {"Am7", "Bm7b5", "Cmaj7", "Dm7", "Em7", "Fmaj7", "G7"}},
        {c_major, &Key::diatonic_ninths, {"Cmaj9", "Dm9", "Em9", "Fmaj9", "G9", "Am9", "Bm9"}},
        {a_minor, &Key::diatonic_ninths, {"Am9", "Bm9", "Cmaj9", "Dm9", "Em9", "Fmaj9", "G9"}},
        {c_major, &Key::diatonic_elevenths, {"Cmaj11", "Dm11", "Em11", "Fmaj11", "G11", "Am11", "Bm11"}},
        {a_minor, &Key::diatonic_elevenths, {"Am11", "Bm11", "Cmaj11", "Dm11", "Em11", "Fmaj11", "G11"}},
        {c_major, &Key::diatonic_thirteenths, {"Cmaj13", "Dm13", "Em13", "Fmaj13", "G13", "Am13", "Bm13"}},
        {a_minor, &Key::diatonic_thirteenths, {"Am13", "Bm13", "Cmaj13", "Dm13", "Em13", "Fmaj13", "G13"}},
    };
    for (const auto& c : cases) {
        // The inner parentheses are required, because a call binds more tightly than the .*
        // operator.
        EXPECT_EQ(chord_names((c.key.*c.family)()), c.names) << c.key.display_name();
    }
}

// Every diatonic seventh chord, in every key, is built from notes of that key's scale.
TEST(Keys, DiatonicSeventhsStayInsideTheirScale) {
    // Twelve roots and two scales make 24 keys. The check fits the sevenths but could not be
    // extended to the ninths as they stand: Bm9 contains F# (11 + 7 = 18, which wraps to 6), and
    // that note is not in C major.
    for (unsigned root = 0; root < 12; ++root) {
        for (const auto scale : {ScaleType::Major, ScaleType::Minor}) {
            const Key key{scale, music::note_name_from(root)};
            const auto degrees = key.scale_degrees();
            const auto sevenths = key.diatonic_sevenths();
            for (std::size_t i = 0; i < 7; ++i) {
                // Chord i must be rooted on degree i, so the order of the two lists is tied
                // together as well as their contents.
                EXPECT_EQ(sevenths[i].root, degrees[i]);
                for (const NoteName tone : sevenths[i].note_names()) {
                    EXPECT_NE(std::find(degrees.begin(), degrees.end(), tone), degrees.end())
                        << key.display_name() << " " << sevenths[i].display_name();
                }
            }
        }
    }
}

// The rows follow the numeric order of ChordQuality. Intervals are semitones above the root and go
// past 12 for extensions: 14 is the ninth, 17 the eleventh and 21 the thirteenth. The thirteenth
// chords leave out the eleventh, so they have six notes, as the eleventh chords do.
TEST(Chords, QualityTable) {
    struct Case {
        ChordQuality quality;
        std::vector<int> intervals;
        const char* suffix;
    };
    const Case cases[] = {
        {ChordQuality::Major, {0, 4, 7}, ""},
        {ChordQuality::Minor, {0, 3, 7}, "m"},
        {ChordQuality::Diminished, {0, 3, 6}, "dim"},
        {ChordQuality::Augmented, {0, 4, 8}, "aug"},
        {ChordQuality::Major7, {0, 4, 7, 11}, "maj7"},
        {ChordQuality::Minor7, {0, 3, 7, 10}, "m7"},
        {ChordQuality::Dominant7, {0, 4, 7, 10}, "7"},
        {ChordQuality::Diminished7, {0, 3, 6, 9}, "dim7"},
        {ChordQuality::HalfDiminished7, {0, 3, 6, 10}, "m7b5"},
        {ChordQuality::MinorMajor7, {0, 3, 7, 11}, "mMaj7"},
        {ChordQuality::Major9, {0, 4, 7, 11, 14}, "maj9"},
        {ChordQuality::Minor9, {0, 3, 7, 10, 14}, "m9"},
        {ChordQuality::Dominant9, {0, 4, 7, 10, 14}, "9"},
        {ChordQuality::Major11, {0, 4, 7, 11, 14, 17}, "maj11"},
        {ChordQuality::Minor11, {0, 3, 7, 10, 14, 17}, "m11"},
        {ChordQuality::Dominant11, {0, 4, 7, 10, 14, 17}, "11"},
        {ChordQuality::Major13, {0, 4, 7, 11, 14, 21}, "maj13"},
        {ChordQuality::Minor13, {0, 3, 7, 10, 14, 21}, "m13"},
        {ChordQuality::Dominant13, {0, 4, 7, 10, 14, 21}, "13"},
    };
    // Together with the index check in the loop, this makes the table complete: a quality that is
    // added or moved without its row fails here or there.
    ASSERT_EQ(std::size(cases), music::kChordQualityCount);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(static_cast<std::size_t>(c.quality), i);
        EXPECT_EQ(as_ints(music::chord_intervals(c.quality)), c.intervals) << c.suffix;
        EXPECT_EQ(music::note_count(c.quality), c.intervals.size());
        EXPECT_EQ(displayed(c.quality), c.suffix);
    }
}

// Notes are limited one by one and none is dropped or merged. At octave 9 the root is 120, so the
// sums 127, 131, 134 and 141 all end as 127 and the chord still has six entries. Callers must
// therefore expect duplicates near the top.
TEST(Chords, MidiNotesClampEachNoteAt127) {
    const Chord c_major13{NoteName::C, ChordQuality::Major13};
    EXPECT_EQ(as_ints(c_major13.midi_notes(4)), (std::vector<int>{60, 64, 67, 71, 74, 81}));
    EXPECT_EQ(as_ints(c_major13.midi_notes(9)), (std::vector<int>{120, 124, 127, 127, 127, 127}));
    EXPECT_EQ(as_ints(Chord{NoteName::A, ChordQuality::Minor}.midi_notes(-1)), (std::vector<int>{9, 12, 16}));
}

// The names stay in chord order, not in pitch order. The ninth of D is 2 + 14 = 16, which folds to
// E, and the thirteenth of B is 11 + 21 = 32, which folds to G# and stays last.
TEST(Chords, NoteNamesFoldExtensionsIntoTheOctave) {
    EXPECT_EQ(note_texts(Chord{NoteName::D, ChordQuality::Minor9}.note_names()),
              (std::vector<std::string>{"D", "F", "A", "C", "E"}));
    EXPECT_EQ(note_texts(Chord{NoteName::B, ChordQuality::Dominant13}.note_names()),
              (std::vector<std::string>{"B", "D#", "F#", "A", "C#", "G#"}));
}

// The name is the root followed by the quality suffix. The suffix of a major triad is empty, so C
// major shows as plain "C".
TEST(Chords, DisplayNames) {
    EXPECT_EQ(Chord(NoteName::C, ChordQuality::Major).display_name(), "C");
    EXPECT_EQ(Chord(NoteName::A, ChordQuality::Minor).display_name(), "Am");
    EXPECT_EQ(Chord(NoteName::FSharp, ChordQuality::HalfDiminished7).display_name(), "F#m7b5");
    EXPECT_EQ(Chord(NoteName::ASharp, ChordQuality::Major7).display_name(), "A#maj7");
    EXPECT_EQ(displayed(Chord{NoteName::GSharp, ChordQuality::MinorMajor7}), "G#mMaj7");
}

}  // namespace
}  // namespace velmo::music
