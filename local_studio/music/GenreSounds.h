#pragma once

// The sound each instrument plays when the prompt's words leave it open: the genre's own (an 808 under
// trap, a walking upright under jazz, a Rhodes in soul), so an unknown word never changes the sound and a
// known one always wins.

#include "Plan.h"
#include "PromptWords.h"

namespace velmo::local_studio::music {

BassSound bassSoundOf(const Plan& plan, const PromptWords& words);
DrumKit drumKitOf(const Plan& plan, const PromptWords& words);
// A prompt naming no keys sound gets the genre's, or the plain chord bed.
KeysSound keysSoundOf(const Plan& plan, const PromptWords& words);

}  // namespace velmo::local_studio::music
