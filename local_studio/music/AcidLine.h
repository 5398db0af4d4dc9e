#pragma once

// The acid line of a 303-style bass machine: a sixteenth-note pattern on one voice, some steps accented
// (louder, the filter's envelope kicked wider), some sliding into the next note without a new attack, the
// resonant filter's cutoff swept slowly up and down across the bars while the envelope snaps it open on
// every note. The notes are the bar chord's root, fifth and octave, all under 150 Hz.

#include "ClipMaking.h"
#include "Plan.h"
#include "instruments/bass.h"

namespace velmo::local_studio::music {

StereoAudio renderAcidLine(const Plan& plan, const instruments::BassConfig& sound);

}  // namespace velmo::local_studio::music
