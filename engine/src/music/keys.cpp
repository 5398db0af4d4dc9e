/*
 * Builds the seven chords of a key by pairing two parallel lists: the scale's notes on the root,
 * and a row of qualities for the same degrees. Each diatonic method only picks a family table;
 * build() chooses the major or minor row and joins it with scale_degrees() index by index. The
 * chords are computed from the key on each call, with no state kept.
 */
#include "music/keys.h"

namespace velmo::music {
namespace {

using Qualities = std::array<ChordQuality, 7>;

// One row per family: the qualities on degrees I…VII, major key first, then minor.
struct Family {
    Qualities major;
    Qualities minor;
};

constexpr ChordQuality M = ChordQuality::Major;
constexpr ChordQuality m = ChordQuality::Minor;

// For A minor the second row gives Am, Bdim, C, Dm, Em, F and G.
constexpr Family kTriads = {
    {M, m, m, M, M, m, ChordQuality::Diminished},
    {m, ChordQuality::Diminished, M, m, m, M, M},
};
constexpr Family kSevenths = {
    {ChordQuality::Major7, ChordQuality::Minor7, ChordQuality::Minor7, ChordQuality::Major7,
     ChordQuality::Dominant7, ChordQuality::Minor7, ChordQuality::HalfDiminished7},
    {ChordQuality::Minor7, ChordQuality::HalfDiminished7, ChordQuality::Major7, ChordQuality::Minor7,
     ChordQuality::Minor7, ChordQuality::Major7, ChordQuality::Dominant7},
};

// The extended families follow one pattern: major, minor and dominant flavours on the same degrees, the
// diminished degrees becoming minor.
constexpr Family extended(ChordQuality major, ChordQuality minor, ChordQuality dominant) {
    // With the ninths, C major gives Cmaj9, Dm9, Em9, Fmaj9, G9, Am9 and Bm9.
    return {
        {major, minor, minor, major, dominant, minor, minor},
        {minor, minor, major, minor, minor, major, dominant},
    };
}

constexpr Family kNinths = extended(ChordQuality::Major9, ChordQuality::Minor9, ChordQuality::Dominant9);
constexpr Family kElevenths =
    extended(ChordQuality::Major11, ChordQuality::Minor11, ChordQuality::Dominant11);
constexpr Family kThirteenths =
    extended(ChordQuality::Major13, ChordQuality::Minor13, ChordQuality::Dominant13);

DiatonicChords build(const Key& key, const Family& family) {
    const auto degrees = key.scale_degrees();
    // Only Minor selects the minor row; another value reads as major, the same rule as in
    // scale_intervals(), so notes and qualities come from the same scale.
    const Qualities& qualities = key.scale_type == ScaleType::Minor ? family.minor : family.major;
    DiatonicChords chords;
    for (std::size_t i = 0; i < chords.size(); ++i) {
        chords[i] = Chord{degrees[i], qualities[i]};
    }
    return chords;
}

}  // namespace

std::array<NoteName, 7> Key::scale_degrees() const {
    const auto& intervals = scale_intervals(scale_type);
    std::array<NoteName, 7> degrees{};
    for (std::size_t i = 0; i < degrees.size(); ++i) {
        // The sum can pass 11 and wraps: for A minor, 9 + 3 = 12 becomes C.
        degrees[i] = note_name_from(pitch_class(root) + intervals[i]);
    }
    return degrees;
}

DiatonicChords Key::diatonic_triads() const {
    return build(*this, kTriads);
}
DiatonicChords Key::diatonic_sevenths() const {
    return build(*this, kSevenths);
}
DiatonicChords Key::diatonic_ninths() const {
    return build(*this, kNinths);
}
DiatonicChords Key::diatonic_elevenths() const {
    return build(*this, kElevenths);
}
DiatonicChords Key::diatonic_thirteenths() const {
    return build(*this, kThirteenths);
}

std::string Key::display_name() const {
    std::string text(to_string(root));
    text += ' ';
    text += to_string(scale_type);
    return text;
}

std::ostream& operator<<(std::ostream& out, const Key& key) {
    return out << key.display_name();
}

}  // namespace velmo::music
