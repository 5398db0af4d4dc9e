#pragma once

// Triggered tone generator with six waveforms and its own ADSR envelope, used by the drum voices. Its time
// origin is the envelope's trigger time: striking the envelope restarts the waveform at phase 0.

#include <cstdint>

#include "dsp/envelope.h"

namespace velmo::dsp {

enum class Waveform : std::uint8_t {
    Sine = 0,
    Square = 1,
    Saw = 2,
    Triangle = 3,
    Ring = 4,  // product of two sines: frequency and mod_frequency
    Noise = 5,
};

class Oscillator {
public:
    dsp::Envelope envelope;  // amplitude; its trigger time is the oscillator's time origin
    float sample_rate;       // Hz
    float elapsed = 0.0f;    // samples since the envelope's trigger, recomputed on every tick
    float frequency;         // Hz
    float volume = 1.0f;     // 0…1
    float mod_frequency;     // Hz, the second tone of the ring waveform
    bool enabled = true;
    bool band_limited = true;  // alias-reduced square, saw and triangle
    Waveform waveform = Waveform::Square;

    // Default envelope (inactive), volume 1, mod_frequency = frequency / 2, band-limited square.
    // Throws std::invalid_argument for a sample rate that is not finite and positive.
    Oscillator(float sample_rate, float frequency);

    // Thread: the owner's (render) thread. Real-time safe.
    void set_volume(float value);

    // One output sample at host time `time` (seconds): the waveform times the envelope's level times volume.
    // The phase advances by the frequency in force at each tick, so a pitch sweep moves it forward smoothly;
    // while the frequency stays constant the phase is exactly elapsed × frequency / sample_rate.
    // Thread: the owner's (render) thread. Real-time safe.
    float tick(double time);

private:
    // Phase of one tone, anchored where its frequency last changed: the phase since the anchor is
    // (elapsed − anchor) × frequency / sample_rate, so a constant frequency never accumulates rounding.
    struct PhaseTrack {
        double anchor_phase = 0.0;    // cycles at the anchor, 0…1
        double anchor_elapsed = 0.0;  // samples since the trigger at the anchor
        float frequency = 0.0f;       // Hz since the anchor

        void restart(float new_frequency);
        void follow(float new_frequency, double at_elapsed, double rate);
        double at(double at_elapsed, double rate) const;
    };

    double waveform_value(double phase, double mod_phase, float tone_frequency) const;

    PhaseTrack tone_;
    PhaseTrack mod_tone_;
    double phase_origin_ = 0.0;      // trigger time the tracks belong to
    double previous_elapsed_ = 0.0;  // elapsed of the previous tick, where a frequency change takes effect
    bool phase_running_ = false;
};

}  // namespace velmo::dsp
