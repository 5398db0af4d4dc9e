#pragma once

// The notes of a bar's chord: three or four tones stacked in thirds of the scale (so every note stays in the
// key), arranged by one of the engine's voicings. Chords of the pentatonic scale, which stack into no
// standard quality, are voiced by inversion instead.

#include <vector>

#include "KeyScale.h"

namespace velmo::local_studio::music {

// Ascending MIDI notes of the chord on scale degree `degree` with `toneCount` tones (3 or 4), starting near
// `octave` (C4 = octave 4) and reaching no higher than the fifth of the octave above it. `voicing` picks
// among the voicings that suit the chord, modulo their number.
std::vector<int> voicedChord(const KeyScale& scale, int degree, int toneCount, int voicing, int octave);

}  // namespace velmo::local_studio::music
