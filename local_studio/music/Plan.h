#pragma once

// The musical plan every part of a clip plays from: the grid of sixteenths, the chord of each bar, the
// genre's groove and the choices a variation moves (pattern, voicing, register, sound).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ClipMaking.h"
#include "KeyScale.h"

namespace velmo::local_studio::music {

enum class Groove { fourOnFloor, backbeat, halfTime, breakbeat };

// Indices into each part's tables; a part takes them modulo its table's size (choiceOf).
struct Choices {
    int pattern = 0;
    int voicing = 0;
    int octave = 0;  // register, in octaves from the part's home
    int sound = 0;
    int tune = 0;  // semitones the drums are tuned by: a subtle variation's nudge
};

// A note a reference loop plays: where it starts, how hard, and where its energy lies (0 low, 1 middle,
// 2 high), which decides the drum that answers it.
struct Hit {
    std::size_t frame = 0;
    float accent = 1.0f;
    int band = 1;
};

// `choice` as an index into a table of `count` entries, for choices moved below zero too.
inline int choiceOf(int choice, int count) {
    return ((choice % count) + count) % count;
}

struct Plan {
    KeyScale scale;
    Groove groove = Groove::backbeat;
    std::string genre;  // lower case
    double sampleRate = kSampleRate;
    double bpm = 120.0;
    int bars = 4;
    int beatsPerBar = 4;
    std::size_t frames = 0;         // the clip's length
    std::vector<int> chordDegrees;  // the scale degree each bar's chord stands on
    Choices choices;
    std::uint64_t seed = 0;  // the parts' own chance (humanised velocities, melodic turns)
    std::vector<Hit> hits;   // in frame order; when present the parts play on them, not their patterns

    int stepsPerBar() const { return beatsPerBar * 4; }
    std::int64_t stepCount() const { return static_cast<std::int64_t>(bars) * stepsPerBar(); }
    // The first frame of sixteenth `step` (0 is the clip's start, stepCount() its end), rounded like the
    // clip's length so the last step ends exactly on it.
    std::size_t frameOfStep(std::int64_t step) const;
    int chordOfBar(int bar) const {
        return chordDegrees[static_cast<std::size_t>(bar) % chordDegrees.size()];
    }
};

// The plan of a valid request (see requestProblem) at `sampleRate`, with the choices a seed makes moved by
// `shift` (a variation's departure; zero for the clip itself).
Plan makePlan(const ClipRequest& request, const KeyScale& scale, double sampleRate, const Choices& shift);

}  // namespace velmo::local_studio::music
