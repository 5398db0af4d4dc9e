/*
 * Turns the names of a key and a scale into a KeyScale, then answers questions about MIDI notes
 * from it. keyScaleOf looks both names up in fixed tables and copies the scale's steps into the
 * result, which from then on depends on neither table. note and holds are plain arithmetic on the
 * tonic and those steps.
 */
#include "KeyScale.h"

#include <array>
#include <utility>

namespace velmo::local_studio::music {
namespace {

// Sharp and flat spellings share a pitch class, so C# and Db give the same KeyScale.
constexpr std::array<std::pair<const char*, int>, 17> kKeys{{{"C", 0},
                                                             {"C#", 1},
                                                             {"Db", 1},
                                                             {"D", 2},
                                                             {"D#", 3},
                                                             {"Eb", 3},
                                                             {"E", 4},
                                                             {"F", 5},
                                                             {"F#", 6},
                                                             {"Gb", 6},
                                                             {"G", 7},
                                                             {"G#", 8},
                                                             {"Ab", 8},
                                                             {"A", 9},
                                                             {"A#", 10},
                                                             {"Bb", 10},
                                                             {"B", 11}}};

struct ScaleShape {
    const char* name;
    std::vector<int> steps;
    // Has to agree with the steps: true where the third step is 3 semitones, false where it is 4.
    bool minorThird;
};

const std::array<ScaleShape, 5>& scaleShapes() {
    static const std::array<ScaleShape, 5> shapes{{{"major", {0, 2, 4, 5, 7, 9, 11}, false},
                                                   {"minor", {0, 2, 3, 5, 7, 8, 10}, true},
                                                   {"dorian", {0, 2, 3, 5, 7, 9, 10}, true},
                                                   {"mixolydian", {0, 2, 4, 5, 7, 9, 10}, false},
                                                   {"pentatonic", {0, 2, 4, 7, 9}, false}}};
    return shapes;
}

// Rounds down where C++ division rounds towards zero; the divisor must be positive. With 7, −1 and
// −7 give −1, and −8 gives −2.
int floorDivide(int value, int divisor) {
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

}  // namespace

// Needs at least one step, as it divides by their count. In C major at octave 4, degree −1 climbs
// −1 octave and reads step 6: 12 × 4 + 0 + 11 = 59, the B below middle C.
int KeyScale::note(int degree, int octave) const {
    const int count = size();
    const int climb = floorDivide(degree, count);
    const int step = steps[static_cast<std::size_t>(degree - climb * count)];
    return 12 * (octave + 1 + climb) + tonic + step;
}

bool KeyScale::holds(int midiNote) const {
    // The remainder of a negative number is negative in C++, hence the second turn: note 2 over
    // tonic 9 gives −7, then 5.
    const int interval = ((midiNote - tonic) % 12 + 12) % 12;
    for (const int step : steps) {
        if (step == interval) {
            return true;
        }
    }
    return false;
}

std::optional<KeyScale> keyScaleOf(const std::string& key, const std::string& scale) {
    std::optional<int> tonic;
    for (const auto& [name, pitchClass] : kKeys) {
        if (key == name) {
            tonic = pitchClass;
        }
    }
    if (!tonic) {
        return std::nullopt;
    }
    // A known key with an unknown scale still yields nothing.
    for (const ScaleShape& shape : scaleShapes()) {
        if (scale == shape.name) {
            return KeyScale{*tonic, shape.steps, shape.minorThird};
        }
    }
    return std::nullopt;
}

}  // namespace velmo::local_studio::music
