#pragma once

// What a prompt's words ask for: which instruments play (a prompt may name several), which sound each plays
// ("slap" bass, an "808" kit, "organ" keys) and how the sound should lean (brighter or darker, more or less
// drive). Words are matched whole and case-blind, plurals included, so "subtle" is no sub bass and
// "keyboard" no key change. A sound the words leave open is the genre's (GenreSounds.h).

#include <optional>
#include <string>
#include <vector>

namespace velmo::local_studio::music {

enum class Family { drums, bass, chords, melody, texture };

// How the keys should sound when the prompt names them; a bed when it names none. A plain "guitar" is the
// genre's guitar (nylon in bossa nova, electric in rock, steel-strung otherwise).
enum class KeysSound {
    piano,
    uprightPiano,
    feltPiano,
    brightPiano,
    electricPiano,
    guitar,
    nylonGuitar,
    steelGuitar,
    electricGuitar,
    cleanGuitar,
    mutedGuitar,
    harp,
    pizzicato,
    marimba,
    vibraphone,
    bells,
    kalimba,
    organ,
    strings,
    pad,
    bed
};
// The bass's sound; walking is a finger bass that moves on every beat.
enum class BassSound { sub, finger, slap, pluck, acid, walking, reese, stab };
// The drum kit: machines after the 808 and the 909, a played acoustic kit, a dusty lo-fi one.
enum class DrumKit { electronic808, electronic909, acoustic, lofi };
// How a melodic line should sound: a synthesizer lead, an arpeggio, a pluck, a voice, or one of the lead
// instruments a melody is played on.
enum class LineSound { lead, arp, pluck, vocal, flute, whistle, sawLead, brass, sax };

struct PromptWords {
    std::vector<Family> families;  // in the order drums, bass, chords, melody, texture; never empty
    bool namesInstrument = false;  // false when families holds only the chord bed of a prompt naming none
    KeysSound keys = KeysSound::bed;
    LineSound line = LineSound::lead;
    std::optional<BassSound> bass;  // none: the genre's
    std::optional<DrumKit> kit;     // none: the genre's
    int brightness = 0;             // −1 darker, +1 brighter
    int drive = 0;                  // −1 cleaner, +1 more drive
    bool air = false;               // shimmer, air, glass: a top above 4 kHz
    bool grains = false;            // granular: grains heard one by one
    bool worn = false;              // vinyl, crackle, dust, tape: a noise bed and wear under the music
};

// A prompt naming no instrument asks for a chord bed.
PromptWords readPrompt(const std::string& prompt);

}  // namespace velmo::local_studio::music
