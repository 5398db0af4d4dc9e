#include "SynthLean.h"

#include <algorithm>

namespace velmo::local_studio::music {
namespace {

// 0.001 × 5000^v seconds: 0.2 gives about 5.5 ms.
constexpr float kGentlestStrike = 0.2f;
// How far "brighter" and "darker" move the filter: 0.12 of its range is a factor of 2.3 in cutoff, which
// leaves a darkened chord's upper notes loud enough to be heard as part of it.
constexpr float kBrightnessStep = 0.12f;

}  // namespace

instruments::PolySynthConfig leaned(instruments::PolySynthConfig sound, int shapeSteps, const Plan& plan,
                                    const PromptWords& words) {
    const float step = 1.0f / static_cast<float>(shapeSteps);
    sound.osc_shape = std::clamp(
        sound.osc_shape + step * static_cast<float>(choiceOf(plan.choices.sound, shapeSteps)), 0.0f, 1.0f);
    sound.filter_cutoff =
        std::clamp(sound.filter_cutoff + kBrightnessStep * static_cast<float>(words.brightness), 0.1f, 1.0f);
    return sound;
}

}  // namespace velmo::local_studio::music
