#pragma once

// The five instruments a clip can play, each rendered on its own from the plan into a part as long as the
// clip (ringing past the end folded onto the start). The prompt's words choose their sound.

#include "ClipMaking.h"
#include "Plan.h"
#include "PromptWords.h"

namespace velmo::local_studio::music {

// Kick, snare and hi-hat in a pattern of the genre's groove, every hit on a sixteenth.
StereoAudio renderDrums(const Plan& plan, const PromptWords& words);
// The bass synthesizer on the roots and fifths of the bar's chords.
StereoAudio renderBass(const Plan& plan, const PromptWords& words);
// The chord synthesizer playing each bar's chord in a voicing, held, struck or pulsed.
StereoAudio renderChords(const Plan& plan, const PromptWords& words);
// A line of single notes of the scale that leans on each bar's chord.
StereoAudio renderMelody(const Plan& plan, const PromptWords& words);
// Slow grain clouds drawn from a held pad of each bar's chord, under the pad itself; grains heard one by one
// when the prompt asks for them, drawn from the line it names ("granular choir") when it names one.
StereoAudio renderTexture(const Plan& plan, const PromptWords& words);

}  // namespace velmo::local_studio::music
