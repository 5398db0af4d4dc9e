#pragma once

// Turns a chord into the MIDI notes to play in one of ten voicings (close position, inversions, open and
// spread positions, drop voicings, shell and rootless), and says which voicings suit a chord quality.

#include <cstdint>
#include <ostream>
#include <string_view>

#include "music/chords.h"
#include "music/fixed_list.h"

namespace velmo::music {

// One byte 0…9.
enum class VoicingType : std::uint8_t {
    Root,
    FirstInversion,
    SecondInversion,
    ThirdInversion,
    Open,
    Drop2,
    Drop3,
    Spread,
    Shell,
    Rootless,
};

inline constexpr std::size_t kVoicingTypeCount = 10;

using VoicedNotes = MidiNotes;
using Voicings = FixedList<VoicingType, kVoicingTypeCount>;

// The chord's notes from note_to_midi(root, octave) arranged by the voicing, ascending for every voicing
// that applies to the chord's size (close position, unsorted, otherwise), each clamped to at most 127.
// Thread: any (the render thread voices recorded chords with it). Pure; no allocation.
VoicedNotes apply_voicing(const Chord& chord, VoicingType voicing, std::int8_t octave);

// Root and FirstInversion always; SecondInversion, Open, Spread, Rootless for every quality; ThirdInversion,
// Drop2, Shell from four notes; Drop3 from five.
// Thread: any. Pure; no allocation.
Voicings available_voicings(ChordQuality quality);

// "Root", "1st Inv", … "Rootless".
std::string_view to_string(VoicingType voicing);
std::ostream& operator<<(std::ostream& out, VoicingType voicing);

}  // namespace velmo::music
