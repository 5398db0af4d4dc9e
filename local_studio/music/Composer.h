#pragma once

// Renders a plan's instruments into a clip: each instrument the prompt names plays its part, the parts are
// balanced against each other and land in the stem they belong to, and the mix is their sum.

#include "ClipMaking.h"
#include "Plan.h"
#include "PromptWords.h"

namespace velmo::local_studio::music {

Rendered renderPlan(const Plan& plan, const PromptWords& words);

// Brings the parts to the level where their sum peaks at the studio's clip peak, and makes the mix that sum.
void balance(Rendered& clip);

// The request's clip at `sampleRate` with its choices moved by `shift`; the request must be valid.
Rendered renderRequest(const ClipRequest& request, double sampleRate, const Choices& shift);

}  // namespace velmo::local_studio::music
