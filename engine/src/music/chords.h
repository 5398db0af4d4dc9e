#pragma once

// Chord qualities (triads up to thirteenths) and chords as a root with a quality.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "music/fixed_list.h"
#include "music/notes.h"

namespace velmo::music {

// One byte 0…18.
enum class ChordQuality : std::uint8_t {
    Major,
    Minor,
    Diminished,
    Augmented,
    Major7,
    Minor7,
    Dominant7,
    Diminished7,
    HalfDiminished7,
    MinorMajor7,
    Major9,
    Minor9,
    Dominant9,
    Major11,
    Minor11,
    Dominant11,
    Major13,
    Minor13,
    Dominant13,
};

inline constexpr std::size_t kChordQualityCount = 19;
// The largest chord has six notes (elevenths and thirteenths).
inline constexpr std::size_t kMaxChordNotes = 6;

using Intervals = FixedList<std::uint8_t, kMaxChordNotes>;
using MidiNotes = FixedList<std::uint8_t, kMaxChordNotes>;
using NoteNames = FixedList<NoteName, kMaxChordNotes>;

// Semitones above the root, ascending, starting with 0.
// Thread: any. Pure; no allocation.
Intervals chord_intervals(ChordQuality quality);
// 3, 4, 5 or 6.
std::size_t note_count(ChordQuality quality);

// The display suffix ("" for Major, "m", "dim", … "13").
std::string_view to_string(ChordQuality quality);
std::ostream& operator<<(std::ostream& out, ChordQuality quality);

struct Chord {
    NoteName root = NoteName::C;
    ChordQuality quality = ChordQuality::Major;

    // Each note min(note_to_midi(root, octave) + interval, 127), in interval order: the top of a very high
    // chord can collapse onto 127.
    // Thread: any. Pure; no allocation.
    MidiNotes midi_notes(std::int8_t octave) const;
    // (root + interval) modulo 12, in interval order.
    NoteNames note_names() const;
    // The root's text followed directly by the quality's suffix ("C", "Am", "F#m7b5").
    std::string display_name() const;

    friend bool operator==(const Chord&, const Chord&) = default;
};

std::ostream& operator<<(std::ostream& out, const Chord& chord);

}  // namespace velmo::music
