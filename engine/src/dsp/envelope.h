#pragma once

// ADSR amplitude envelope evaluated from absolute host time (seconds), so its shape never depends on how the
// render loop splits its blocks. Owners strike and release it, or set its public fields directly.

#include <optional>

namespace velmo::dsp {

// Attack, decay, sustain and release, with optional curve powers for the attack and decay ramps.
struct ADSRConfig {
    std::optional<float> attack_curve;  // power applied to the attack ramp; none = linear
    std::optional<float> decay_curve;   // power applied to the decay ramp; none = linear
    float attack = 0.01f;               // seconds
    float decay = 0.3f;                 // seconds
    float sustain = 0.7f;               // level 0…1
    float release = 0.5f;               // seconds

    // The default shape: 10 ms attack, 300 ms decay to 0.7, 500 ms release, linear ramps.
    ADSRConfig() = default;
    // Times below 1 ms (or NaN) are raised to 1 ms, so no stage divides by zero; sustain is clamped to 0…1.
    ADSRConfig(float attack, float decay, float sustain, float release);
};

struct Envelope {
    std::optional<double> release_start;  // host time the release began; none while held
    std::optional<float> attack_curve;
    std::optional<float> decay_curve;
    double trigger_time = 0.0;  // seconds
    float attack = 0.01f;
    float decay = 0.3f;
    float sustain = 0.7f;
    float release = 0.5f;
    float elapsed = 0.0f;  // seconds since trigger_time, as of the last evaluation
    bool active = false;

    // Inactive, with the default ADSR shape.
    Envelope() = default;

    // Loads times, level and curves (the trigger state is untouched).
    // Thread: the owner's (render) thread. Real-time safe.
    void configure(const ADSRConfig& config);

    // Restarts from the attack at level 0, with `time` as the new origin.
    // Thread: the owner's (render) thread. Real-time safe.
    void strike(double time);

    // Starts the release at `time`.
    // Thread: the owner's (render) thread. Real-time safe.
    void release_at(double time) { release_start = time; }

    // The level at host time `time`; 0 while inactive. Leaves the envelope inactive once its release ends,
    // and starts the release by itself when it reaches a sustain level of exactly 0.
    // Thread: the owner's (render) thread. Real-time safe.
    float get_amplitude(double time);
};

}  // namespace velmo::dsp
