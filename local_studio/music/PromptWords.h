#pragma once

// What a prompt's words ask for: which instruments play (a prompt may name several) and how the sound should
// lean (brighter or darker, more or less drive). Words are matched whole and case-blind, plurals included,
// so "subtle" is no sub bass and "keyboard" no key change.

#include <string>
#include <vector>

namespace velmo::local_studio::music {

enum class Family { drums, bass, chords, melody, texture };

// How the chord synthesizer should sound when the prompt names it.
enum class KeysSound { piano, pad, organ, bed };
// How a melodic line should sound.
enum class LineSound { lead, arp, pluck, vocal };

struct PromptWords {
    std::vector<Family> families;  // in the order drums, bass, chords, melody, texture; never empty
    bool namesInstrument = false;  // false when families holds only the chord bed of a prompt naming none
    KeysSound keys = KeysSound::bed;
    LineSound line = LineSound::lead;
    int brightness = 0;  // −1 darker, +1 brighter
    int drive = 0;       // −1 cleaner, +1 more drive
};

// A prompt naming no instrument asks for a chord bed.
PromptWords readPrompt(const std::string& prompt);

}  // namespace velmo::local_studio::music
