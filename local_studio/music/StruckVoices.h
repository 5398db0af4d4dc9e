#pragma once

// The keys and strings that are struck or plucked rather than held: pianos, the electric piano, guitars,
// harp, pizzicato and mallets. Each note rings on its own and dies away as the instrument's does, so it is
// rendered from a model of the instrument rather than the chord synthesizer's sustaining envelope:
//   - struck bars, tines and piano strings as sums of decaying partials (modes): a piano's nearly harmonic
//     partials stretched by the string's stiffness, each falling faster the higher it lies, first quickly
//     and then in a long aftersound; a marimba's, vibraphone's, glockenspiel's or kalimba's few inharmonic
//     modes, the bar's tuned overtones among them;
//   - plucked strings as a plucked delay line (Karplus–Strong): a burst of noise circulating at the note's
//     period through a loop that loses a little of its top on every pass, which is how a string's upper
//     harmonics die before its fundamental.
// The hammer's felt, the plectrum or the mallet set the brightness; "dark" and "bright" words move it.

#include <cstddef>
#include <vector>

#include "PromptWords.h"

namespace velmo::local_studio::music {

// Whether `kind` is one of the struck or plucked sounds rendered here.
bool isStruck(KeysSound kind);

// What a part needs to play one: where its chords sit, how far they spread, whether a new chord damps the
// last one (a guitarist's fretting hand, a bowed section's pizzicato) and how long a strum takes.
struct StruckPlaying {
    int octave = 4;
    float spread = 0.6f;
    bool dampedByNextStrike = false;
    double strumSeconds = 0.0;  // between one string and the next, low to high
    double tremoloHz = 0.0;     // a vibraphone's motor, turning the discs of every bar together
};
StruckPlaying struckPlayingOf(KeysSound kind);

// One note as mono samples from its strike until it has died away (at most `longest` frames). `brightness`
// −1 darker … +1 brighter.
std::vector<float> renderStruckNote(KeysSound kind, int midiNote, float velocity, int brightness,
                                    double sampleRate, std::size_t longest);

}  // namespace velmo::local_studio::music
