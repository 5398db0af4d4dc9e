#pragma once

// The key and scale of a request as pitches: which pitch classes the scale holds and which MIDI notes its
// degrees are. Scales of five notes (pentatonic) and seven (the modes) both count degrees from 0 at the
// tonic; a degree beyond the scale's size climbs into the next octave, a negative one falls below the tonic.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::local_studio::music {

struct KeyScale {
    int tonic = 0;           // pitch class 0 (C) … 11 (B)
    std::vector<int> steps;  // semitones above the tonic of each degree, ascending, starting with 0
    bool minorThird = true;  // whether the scale's third is minor (for the sounds and the chords)

    // The MIDI note of `degree` counted from the tonic in `octave` (C4 = 60).
    int note(int degree, int octave) const;
    // Whether the MIDI note's pitch class is one of the scale's.
    bool holds(int midiNote) const;
    int size() const { return static_cast<int>(steps.size()); }
};

// None for a key or scale that is not one of the music context's raw values.
std::optional<KeyScale> keyScaleOf(const std::string& key, const std::string& scale);

}  // namespace velmo::local_studio::music
