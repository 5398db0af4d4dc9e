#pragma once

// Pitch classes with sharp names, and the conversion between a note in an octave and a MIDI note number.
// Octave 4 holds middle C (C4 = 60, A4 = 69).

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace velmo::music {

// A pitch class, one byte 0…11.
enum class NoteName : std::uint8_t { C, CSharp, D, DSharp, E, F, FSharp, G, GSharp, A, ASharp, B };

// Any number becomes a pitch class modulo 12.
// Thread: any. Pure.
constexpr NoteName note_name_from(unsigned number) {
    return static_cast<NoteName>(number % 12u);
}

constexpr std::uint8_t pitch_class(NoteName note) {
    return static_cast<std::uint8_t>(note);
}

// "C", "C#", … "B" (sharps only).
std::string_view to_string(NoteName note);
std::ostream& operator<<(std::ostream& out, NoteName note);

// note + 12 × octave + 12, clamped to 0…127.
// Thread: any. Pure.
std::uint8_t note_to_midi(NoteName note, std::int8_t octave);

// The pitch class followed by the octave, e.g. "C4", "C-1", "G9".
// Thread: any. Allocates the returned text.
std::string midi_to_string(std::uint8_t midi);

}  // namespace velmo::music
