#pragma once

// The drum kits, as the kick's, snare's and hi-hat's settings: an 808-like machine (a long, low, pure
// kick and a snappy two-tone snare), a 909-like one (a punchy clicking kick, a noisy snare, bright hats),
// an acoustic kit (a short skin-noisy kick, a ringing snare, loose darker hats) and a lo-fi one that plays
// a break's voices through a dusty, slightly crushed tone (LoFi.h).

#include "PromptWords.h"
#include "instruments/hihat.h"
#include "instruments/kick.h"
#include "instruments/snare.h"

namespace velmo::local_studio::music {

// The kits in DrumKit's order, for stepping from one to another.
inline constexpr int kDrumKitCount = 4;

struct DrumKitSound {
    instruments::KickConfig kick;
    instruments::SnareConfig snare;
    instruments::HiHatConfig hat;
};

DrumKitSound drumKitSound(DrumKit kit);

}  // namespace velmo::local_studio::music
