/*
 * Converts between pitch classes, MIDI numbers and text, with octaves counted so that MIDI 0 is
 * C-1.
 */
#include "music/notes.h"

#include <algorithm>
#include <array>

namespace velmo::music {
namespace {

constexpr std::array<std::string_view, 12> kNoteTexts = {"C",  "C#", "D",  "D#", "E",  "F",
                                                         "F#", "G",  "G#", "A",  "A#", "B"};

}  // namespace

std::string_view to_string(NoteName note) {
    // The modulo keeps a byte above 11 inside the table.
    return kNoteTexts[pitch_class(note) % 12u];
}

std::ostream& operator<<(std::ostream& out, NoteName note) {
    return out << to_string(note);
}

std::uint8_t note_to_midi(NoteName note, std::int8_t octave) {
    // Worst cases are 11 + 12 × 127 + 12 and 12 × (−128) + 12: well inside 16 bits.
    const std::int16_t midi = static_cast<std::int16_t>(pitch_class(note) + 12 * octave + 12);
    // G9 is 7 + 108 + 12 = 127, the highest note; G#9 clamps to it.
    return static_cast<std::uint8_t>(std::clamp<std::int16_t>(midi, 0, 127));
}

std::string midi_to_string(std::uint8_t midi) {
    std::string text(to_string(note_name_from(midi)));
    // Signed arithmetic lets notes 0…11 give -1; note 60 gives 5 - 1 = 4.
    text += std::to_string(static_cast<int>(midi / 12) - 1);
    return text;
}

}  // namespace velmo::music
