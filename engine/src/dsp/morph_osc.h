#pragma once

// Noise-and-tone exciter of the tom voice: its timbre morphs from a ring-modulated tone (morph −1) through
// smoothed noise plus a triangle (0) to smoothed noise plus a quiet sine (+1).

#include <array>
#include <cstdint>

namespace velmo::dsp {

class MorphOsc {
public:
    std::uint64_t counter = 0;  // samples produced since the last reset
    float sample_rate;          // Hz
    // Phase accumulators 0…1: [0] and [1] at the tone frequency, [2] at a fixed 190 Hz, [3] at the noise
    // rate.
    std::array<float, 4> phases{};
    float noise_prev = 0.0f;  // previous sample-and-hold noise value
    float noise_next = 0.0f;  // current sample-and-hold noise value
    float sine_phase = 0.0f;  // 0…1, at the tone frequency

    // Every other field 0. Throws std::invalid_argument for a sample rate that is not finite and positive.
    explicit MorphOsc(float sample_rate);

    // Back to the state after construction; the owning voice calls it on every strike.
    // Thread: the owner's (render) thread. Real-time safe.
    void reset();

    // One sample. frequency in Hz; morph in −1…1; note a MIDI note number (fractional allowed) whose pitch is
    // the rate at which the smoothed noise draws new values; sine_gate a 0…100 setting, 99 and above switch
    // the sine component off. Non-finite arguments count as 0.
    // Thread: the owner's (render) thread. Real-time safe.
    float tick(float frequency, float morph, float note, float sine_gate);
};

}  // namespace velmo::dsp
