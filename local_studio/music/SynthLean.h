#pragma once

// How the chord synthesizer's sound leans for a clip: a variation's sound choice moves its waveform from
// sawtooth toward square in `shapeSteps` steps, the prompt's brightness opens or closes its filter, and no
// note strikes harder than a 5 ms attack.

#include "Plan.h"
#include "PromptWords.h"
#include "instruments/poly_synth.h"

namespace velmo::local_studio::music {

instruments::PolySynthConfig leaned(instruments::PolySynthConfig sound, int shapeSteps, const Plan& plan,
                                    const PromptWords& words);

}  // namespace velmo::local_studio::music
