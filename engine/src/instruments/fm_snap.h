#pragma once

// A frequency-modulated percussion voice for the instrument library: one sine carrier whose frequency is
// swept by a sine modulator, under a linear attack and an exponential decay that cuts off at a fixed time.
// No channel of the engine plays it; it is a building block for hosts that want a metallic snap.
//
// Threads: one voice belongs to one thread (normally the render thread); start and tick are real-time safe.

namespace velmo::instruments {

class FMSnapSynthesizer {
public:
    // A silent voice. attack and decay in seconds (decay is both the time constant of the fall and the time
    // after the attack at which the voice stops), frequencies and the modulation depth in Hz. Throws
    // std::invalid_argument for a sample rate or decay that is not positive, a negative attack, or a value
    // that is not finite.
    FMSnapSynthesizer(float sample_rate, float attack, float decay, float carrier_frequency,
                      float modulator_frequency, float modulation_depth);

    // Starts a hit at `time` (seconds) from carrier phase 0.
    void start(double time);

    // One sample at `time`; 0 while inactive. The voice stops at the first tick after attack + decay.
    float tick(double time);

    bool active() const { return active_; }
    float phase() const { return phase_; }

private:
    double start_time_ = 0.0;
    float sample_rate_;
    float attack_;
    float decay_;
    float carrier_frequency_;
    float modulator_frequency_;
    float modulation_depth_;
    float phase_ = 0.0f;  // radians, 0…2π
    bool active_ = false;
};

// Two curve amounts that shape phase modulation, each kept within 0.1…10.
class PhaseModulator {
public:
    static constexpr float kMinCurve = 0.1f;
    static constexpr float kMaxCurve = 10.0f;

    // Each clamped to 0.1…10; a NaN leaves that amount as it was.
    void set_curves(float first, float second);

    float first_curve() const { return first_curve_; }
    float second_curve() const { return second_curve_; }

private:
    float first_curve_ = 1.0f;
    float second_curve_ = 1.0f;
};

}  // namespace velmo::instruments
