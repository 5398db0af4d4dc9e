#include "dsp/envelope.h"

#include <cmath>

namespace velmo::dsp {
namespace {

// Shortest stage: keeps the ramps' divisions finite.
constexpr float kMinimumStageSeconds = 0.001f;

float at_least_minimum_stage(float seconds) {
    // fmax returns the bound for NaN, so a NaN time becomes the minimum too.
    return std::fmax(seconds, kMinimumStageSeconds);
}

// Curve powers are limited to 0.1…10 at use; a NaN power leaves the ramp linear instead of poisoning the
// level with NaN.
float shaped(float ramp, const std::optional<float>& curve) {
    if (!curve || std::isnan(*curve)) {
        return ramp;
    }
    const float power = std::fmin(std::fmax(*curve, 0.1f), 10.0f);
    return std::pow(ramp, power);
}

}  // namespace

ADSRConfig::ADSRConfig(float attack_seconds, float decay_seconds, float sustain_level, float release_seconds)
    : attack(at_least_minimum_stage(attack_seconds)),
      decay(at_least_minimum_stage(decay_seconds)),
      sustain(std::fmin(std::fmax(sustain_level, 0.0f), 1.0f)),
      release(at_least_minimum_stage(release_seconds)) {}

void Envelope::configure(const ADSRConfig& config) {
    attack_curve = config.attack_curve;
    decay_curve = config.decay_curve;
    attack = config.attack;
    decay = config.decay;
    sustain = config.sustain;
    release = config.release;
}

void Envelope::strike(double time) {
    trigger_time = time;
    elapsed = 0.0f;
    release_start.reset();
    active = true;
}

float Envelope::get_amplitude(double time) {
    if (!active) {
        return 0.0f;
    }
    elapsed = static_cast<float>(time - trigger_time);
    // A time before the trigger would give a negative ramp (and NaN under a curve power): hold level 0 there.
    const float since_trigger = std::fmax(elapsed, 0.0f);

    float held;
    bool at_sustain = false;
    if (since_trigger < attack) {
        held = shaped(since_trigger / attack, attack_curve);
    } else if (since_trigger < attack + decay) {
        const float ramp = shaped((since_trigger - attack) / decay, decay_curve);
        held = 1.0f - (1.0f - sustain) * ramp;
    } else {
        held = sustain;
        at_sustain = true;
    }

    if (!release_start) {
        // A sustain of zero has nothing to hold: the envelope finishes through its release stage.
        if (at_sustain && sustain == 0.0f) {
            release_start = time;
        }
        return held;
    }

    const float since_release = static_cast<float>(time - *release_start);
    if (since_release < release) {
        // The held shape keeps running underneath the fade, so a release during the attack still rises.
        return (1.0f - since_release / release) * held;
    }
    active = false;
    return 0.0f;
}

}  // namespace velmo::dsp
