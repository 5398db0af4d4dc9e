#pragma once

// The sounds of the keys: the struck and plucked ones (pianos, electric piano, guitars, harp, pizzicato,
// mallets: StruckVoices.h), organ, strings, pad and the plain chord bed, each with the rhythm family it plays
// in, its register and how wide its chords spread, and how one of its notes is rendered (the held ones on
// the chord synthesizer, the organ with drawbars one and two octaves up).

#include <cstddef>
#include <string_view>
#include <vector>

#include "Plan.h"
#include "PromptWords.h"
#include "instruments/poly_synth.h"

namespace velmo::local_studio::music {

struct KeysVoice {
    KeysSound kind = KeysSound::bed;
    instruments::PolySynthConfig sound;
    bool struck = false;    // struck in a rhythm of strikes, held otherwise
    int octave = 3;         // where the chord's lowest tone lies
    float spread = 0.5f;    // how far to the sides the chord's upper notes lie (0 centre … 1 hard)
    int brightness = 0;     // the prompt's: −1 darker … +1 brighter
    bool modelled = false;  // a struck or plucked instrument's model plays it, not the chord synthesizer
    bool dampedByNextStrike = false;
    double strumSeconds = 0.0;  // from one note of a chord to the next
    double tremoloHz = 0.0;     // the whole part's, as a vibraphone's motor turns
};

// The keys the prompt and genre ask for, leaned by the prompt's brightness and a variation's sound.
KeysVoice keysVoiceOf(const Plan& plan, const PromptWords& words);

// The rhythm the keys play, one bar of sixteenths (see Rhythm.h), chosen by the plan's pattern.
std::string_view keysRhythmOf(const KeysVoice& voice, const Plan& plan);

// One note of the keys as mono samples: struck at `velocity`, released after `held` frames, then on
// until it falls silent (at most `longest` frames).
std::vector<float> renderKeysNote(const KeysVoice& voice, int note, float velocity, std::size_t held,
                                  double sampleRate, std::size_t longest);

// Where the note at `index` of a chord of `count` ascending notes sits: the lowest in the centre, the
// others alternately left and right, further out the higher they lie.
float chordNotePan(std::size_t index, std::size_t count, float spread);

}  // namespace velmo::local_studio::music
