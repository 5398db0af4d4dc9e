/*
 * Voices a chord in three steps: stack its intervals on the root's MIDI number, let arrange()
 * shift or replace notes for the voicing, then cap the result at 127. The middle step works on
 * plain integers, so octave shifts act on the true pitches. available_voicings() lists the
 * voicings by note count with the same size limits that arrange() applies, so the two must change
 * together.
 */
#include "music/voicing.h"

#include <algorithm>
#include <array>

#include "music/notes.h"

namespace velmo::music {
namespace {

// Close-position notes go up to 127 + 21 before octaves are added (at most two octaves in Spread), so the
// arrangement works in a wider integer and clamps only at the end.
using WideNotes = FixedList<int, kMaxChordNotes>;

// At most six notes: an insertion sort is all that is needed, and it keeps equal notes.
void sort_ascending(WideNotes& notes) {
    // Notes before i are already in order; larger ones move up a slot until value fits. 72 64 67
    // becomes 64 72 67, then 64 67 72.
    for (std::size_t i = 1; i < notes.size(); ++i) {
        const int value = notes[i];
        std::size_t j = i;
        while (j > 0 && notes[j - 1] > value) {
            notes[j] = notes[j - 1];
            --j;
        }
        notes[j] = value;
    }
}

int octave_down_not_below_zero(int note) {
    // The floor matters because the final step caps only the top: a note of 7 would become -5 and
    // wrap to 251 as a byte.
    return std::max(note - 12, 0);
}

// Rearranges close-position notes in place; a voicing whose condition does not hold leaves them untouched.
void arrange(WideNotes& notes, VoicingType voicing, int base, const Intervals& intervals) {
    const std::size_t n = notes.size();
    switch (voicing) {
        case VoicingType::Root:
            return;
        case VoicingType::FirstInversion:
            if (n >= 1) {
                // C major 60 64 67 becomes 64 67 72. Larger chords need the sort: in a ninth chord
                // the raised root lands below the ninth.
                notes[0] += 12;
                sort_ascending(notes);
            }
            return;
        case VoicingType::SecondInversion:
            if (n >= 2) {
                notes[0] += 12;
                notes[1] += 12;
                sort_ascending(notes);
            }
            return;
        case VoicingType::ThirdInversion:
            if (n >= 4) {
                // Cmaj7 60 64 67 71 becomes 71 72 76 79.
                notes[0] += 12;
                notes[1] += 12;
                notes[2] += 12;
                sort_ascending(notes);
            }
            return;
        case VoicingType::Open:
            if (n >= 2) {
                // Every second note, counted from the one above the root, goes up: 60 64 67 71
                // becomes 60 67 76 83.
                for (std::size_t i = 1; i < n; i += 2) {
                    notes[i] += 12;
                }
                sort_ascending(notes);
            }
            return;
        case VoicingType::Drop2:
            if (n >= 4) {
                // Counted from the top, so the second-highest note drops whatever the chord's
                // size: 60 64 67 71 becomes 55 60 64 71.
                notes[n - 2] = octave_down_not_below_zero(notes[n - 2]);
                sort_ascending(notes);
            }
            return;
        case VoicingType::Drop3:
            if (n >= 5) {
                // The third note from the top drops: 60 64 67 71 74 becomes 55 60 64 71 74.
                notes[n - 3] = octave_down_not_below_zero(notes[n - 3]);
                sort_ascending(notes);
            }
            return;
        case VoicingType::Spread:
            if (n >= 1) {
                for (std::size_t i = 0; i < n; ++i) {
                    // Notes rise in pairs by 0, 12 and 24 semitones: 60 64 67 71 becomes 60 64 79
                    // 83.
                    notes[i] += 12 * static_cast<int>(i / 2);
                }
                sort_ascending(notes);
            }
            return;
        case VoicingType::Shell:
            // Root, third and seventh; a triad takes its fifth an octave up instead.
            if (n >= 4) {
                // Rebuilt from the base, so ninths and above lose their extensions too: Cmaj9
                // gives 60 64 71. The triad case below gives 60 64 79.
                notes = WideNotes{base + intervals[0], base + intervals[1], base + intervals[3]};
            } else if (n == 3) {
                notes = WideNotes{base + intervals[0], base + intervals[1], base + intervals[2] + 12};
            }
            return;
        case VoicingType::Rootless:
            if (n >= 3) {
                WideNotes upper;
                for (std::size_t i = 1; i < n; ++i) {
                    upper.push_back(notes[i]);
                }
                // The root is gone, so the result is one note shorter and upper[0] is the third:
                // 60 64 67 71 becomes 52 67 71.
                upper[0] = octave_down_not_below_zero(upper[0]);
                sort_ascending(upper);
                notes = upper;
            }
            return;
    }
}

}  // namespace

VoicedNotes apply_voicing(const Chord& chord, VoicingType voicing, std::int8_t octave) {
    const int base = note_to_midi(chord.root, octave);
    const auto intervals = chord_intervals(chord.quality);
    WideNotes notes;
    for (const std::uint8_t interval : intervals) {
        notes.push_back(base + interval);
    }
    // Must run before the cap. Cmaj9 at octave 9 has 131 as its second-highest note, which Drop2
    // lowers to 119; capped first, it would end at 115.
    arrange(notes, voicing, base, intervals);

    VoicedNotes voiced;
    for (const int note : notes) {
        voiced.push_back(static_cast<std::uint8_t>(std::min(note, 127)));
    }
    return voiced;
}

Voicings available_voicings(ChordQuality quality) {
    const std::size_t n = note_count(quality);
    // A triad ends up with six voicings, a four-note chord with nine, and larger ones with all
    // ten, which exactly fills the list's capacity.
    Voicings voicings{VoicingType::Root, VoicingType::FirstInversion};
    if (n >= 3) {
        for (const auto voicing :
             {VoicingType::SecondInversion, VoicingType::Open, VoicingType::Spread, VoicingType::Rootless}) {
            voicings.push_back(voicing);
        }
    }
    if (n >= 4) {
        for (const auto voicing : {VoicingType::ThirdInversion, VoicingType::Drop2, VoicingType::Shell}) {
            voicings.push_back(voicing);
        }
    }
    if (n >= 5) {
        voicings.push_back(VoicingType::Drop3);
    }
    return voicings;
}

std::string_view to_string(VoicingType voicing) {
    static constexpr std::array<std::string_view, kVoicingTypeCount> kTexts = {
        "Root", "1st Inv", "2nd Inv", "3rd Inv", "Open", "Drop 2", "Drop 3", "Spread", "Shell", "Rootless"};
    const auto index = static_cast<std::size_t>(voicing);
    // An out-of-range byte reads as Root, which matches arrange(): no case applies there and the
    // notes stay in close position.
    return index < kTexts.size() ? kTexts[index] : kTexts[0];
}

std::ostream& operator<<(std::ostream& out, VoicingType voicing) {
    return out << to_string(voicing);
}

}  // namespace velmo::music
