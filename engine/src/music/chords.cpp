/*
 * Looks up a chord's intervals and suffix in one table row chosen by the quality byte, and spells
 * the chord out from them. The lookups go through entry(), so an out-of-range byte reads as Major
 * in notes, count and text alike. The Chord methods then add each interval to the root, as capped
 * MIDI numbers or as names modulo 12, and keep the row's order.
 */
#include "music/chords.h"

#include <algorithm>
#include <array>

namespace velmo::music {
namespace {

struct QualityEntry {
    Intervals intervals;
    std::string_view suffix;
};

// Indexed by the quality's byte value.
const std::array<QualityEntry, kChordQualityCount>& quality_table() {
    // Rows must stay in the order of ChordQuality: a missing last row would still compile and
    // leave an empty interval list. The first call builds the table, later calls only read it.
    static const std::array<QualityEntry, kChordQualityCount> table = {{
        {{0, 4, 7}, ""},
        {{0, 3, 7}, "m"},
        {{0, 3, 6}, "dim"},
        {{0, 4, 8}, "aug"},
        {{0, 4, 7, 11}, "maj7"},
        {{0, 3, 7, 10}, "m7"},
        {{0, 4, 7, 10}, "7"},
        {{0, 3, 6, 9}, "dim7"},
        {{0, 3, 6, 10}, "m7b5"},
        {{0, 3, 7, 11}, "mMaj7"},
        {{0, 4, 7, 11, 14}, "maj9"},
        {{0, 3, 7, 10, 14}, "m9"},
        {{0, 4, 7, 10, 14}, "9"},
        {{0, 4, 7, 11, 14, 17}, "maj11"},
        {{0, 3, 7, 10, 14, 17}, "m11"},
        {{0, 4, 7, 10, 14, 17}, "11"},
        // The thirteenths keep the ninth and leave out the eleventh.
        {{0, 4, 7, 11, 14, 21}, "maj13"},
        {{0, 3, 7, 10, 14, 21}, "m13"},
        {{0, 4, 7, 10, 14, 21}, "13"},
    }};
    return table;
}

const QualityEntry& entry(ChordQuality quality) {
    // A byte outside 0…18 cannot come from the enumeration's own values; read it as Major rather than
    // reading past the table.
    const auto index = static_cast<std::size_t>(quality);
    return quality_table()[index < kChordQualityCount ? index : 0];
}

}  // namespace

Intervals chord_intervals(ChordQuality quality) {
    return entry(quality).intervals;
}

std::size_t note_count(ChordQuality quality) {
    return entry(quality).intervals.size();
}

std::string_view to_string(ChordQuality quality) {
    return entry(quality).suffix;
}

std::ostream& operator<<(std::ostream& out, ChordQuality quality) {
    return out << to_string(quality);
}

MidiNotes Chord::midi_notes(std::int8_t octave) const {
    const unsigned base = note_to_midi(root, octave);
    MidiNotes notes;
    for (const std::uint8_t interval : chord_intervals(quality)) {
        // Notes are capped, not dropped, so the count stays the same: G major at octave 9 starts
        // at 127 and gives 127 three times.
        notes.push_back(static_cast<std::uint8_t>(std::min(base + interval, 127u)));
    }
    return notes;
}

NoteNames Chord::note_names() const {
    NoteNames names;
    for (const std::uint8_t interval : chord_intervals(quality)) {
        // F# with m7b5 gives 6, 9, 12 and 16, which wrap to F#, A, C and E.
        names.push_back(note_name_from(pitch_class(root) + interval));
    }
    return names;
}

std::string Chord::display_name() const {
    std::string text(to_string(root));
    text += to_string(quality);
    return text;
}

std::ostream& operator<<(std::ostream& out, const Chord& chord) {
    return out << chord.display_name();
}

}  // namespace velmo::music
