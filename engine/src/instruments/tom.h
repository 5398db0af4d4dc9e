#pragma once

// The tom of the engine's instrument channels: a morphing exciter, a 64-sample click and a triangle,
// band-passed at the voice's own pitch, whose pitch bends up with the envelope, optionally fed into a
// five-mode membrane resonator that rings on after the strike. Its settings are plain values on a 0…100
// scale (no smoothing), and it ignores velocity.
//
// Threads: the render thread triggers, ticks and applies configurations; the C interface's setters write the
// settings from a control thread at the same time (each one relaxed atomic word). A membrane-quality change
// from a control thread only stores the setting: the render thread recomputes the resonator from it at its
// next sample, so it never reads a half-written set of coefficients.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "dsp/biquad.h"
#include "dsp/interfaces.h"
#include "dsp/max_curve.h"
#include "dsp/membrane_resonator.h"
#include "dsp/morph_osc.h"
#include "dsp/relaxed_value.h"

namespace velmo::instruments {

// A complete second-tom sound: eight values on a 0…100 scale.
struct TomConfig {
    static constexpr std::size_t kFieldCount = 8;

    float tune = 50.0f;        // pitch 40 + 560 × (tune / 100)² Hz
    float bend = 30.0f;        // upward bend with the envelope: 1 + (2 × bend / 100 × envelope)²
    float tone = 50.0f;        // exciter morph 2 × tone / 100 − 1; at 99 and above its sine is off
    float color = 50.0f;       // band-pass quality 1 + (color / 100)² and the exciter's noise rate
    float decay = 50.0f;       // envelope fall 0.5 + 3,999.5 × decay / 100 ms
    float membrane = 0.0f;     // resonator share (0 switches it off)
    float membrane_q = 50.0f;  // resonator quality scale 0.005 + 0.015 × value / 100
    float volume = 100.0f;     // output gain × value / 100

    // The blend pad's corner presets 0–3 for a tom channel; none for another number. (A new voice starts on
    // the defaults above, not on preset 0.)
    static std::optional<TomConfig> preset(std::uint32_t index);

    std::array<float, kFieldCount> values() const;
    static TomConfig from_values(const std::array<float, kFieldCount>& values);

    // Field by field b × t + a × (1 − t) with t clamped to 0…1.
    static TomConfig lerp(const TomConfig& a, const TomConfig& b, float t);

    bool operator==(const TomConfig&) const = default;
};

class Tom final : public dsp::Instrument {
public:
    // The C interface's parameter index: 0 tune, 1 bend, 2 tone, 3 color, 4 decay, 5 membrane,
    // 6 membrane_q, 7 volume (each taken as 0…1 and stored × 100), 8 tuning (0…1).
    static constexpr std::size_t kParameterCount = 9;
    static constexpr std::size_t kTuningIndex = 8;
    // The pitch range that a step's note maps onto (the tune percentage), before tuning.
    static constexpr float kLowestPitchHz = 40.0f;
    static constexpr float kHighestPitchHz = 600.0f;

    // The default settings, idle. Throws std::invalid_argument unless 0.475 × sample_rate ≥ 20 Hz.
    // Thread: control (builds the envelope's breakpoint storage).
    explicit Tom(float sample_rate);

    // Copies the eight settings and recomputes the resonator's quality. Thread: render, or while nothing
    // ticks.
    void set_config(const TomConfig& config);
    // The eight settings alone; the resonator takes its quality at the next tick or hit. Thread: any (every
    // setting is a relaxed single word).
    void set_settings(const TomConfig& config);
    TomConfig config() const;

    // Setters clamp to 0…100 (tuning to 0…1) and store at once; a NaN is ignored. Thread: any.
    void set_tune(float value);
    void set_bend(float value);
    void set_tone(float value);
    void set_color(float value);
    void set_decay(float value);
    void set_membrane(float value);
    // Stores the quality; the render thread recomputes the resonator from it at its next sample.
    void set_membrane_q(float value);
    void set_volume(float value);
    void set_tuning(float value);
    // Pitch in Hz, clamped to 40…600: tune = 100 × √((frequency − 40) / 560).
    void set_frequency(float hz);

    float tune() const { return tune_.load(); }
    float bend() const { return bend_.load(); }
    float tone() const { return tone_.load(); }
    float color() const { return color_.load(); }
    float decay() const { return decay_.load(); }
    float membrane() const { return membrane_.load(); }
    float membrane_q() const { return membrane_q_.load(); }
    float volume() const { return volume_.load(); }
    float tuning_value() const { return tuning_.load(); }

    // The C interface's parameters by index (table above): settings 0–7 divided by 100, tuning as it is;
    // none beyond the count.
    std::optional<float> parameter(std::size_t index) const;
    // Takes 0…1 (clamped): settings 0–7 store 100 × value, 8 stores the tuning. A NaN and an index beyond
    // the count change nothing. Thread: any.
    void set_parameter(std::size_t index, float value);
    // An LFO route's value: settings 0–7 become clamp(value × 100, 0, 100), 8 clamp(value, 0, 1). Returns
    // false beyond the count. Thread: render.
    bool modulate_parameter(std::size_t index, float value);

    // Applies a membrane-quality change at once. Thread: render.
    void sync_resonator();

    // Instrument. Thread: render. Real-time safe. The velocity does not change the sound.
    void trigger_with_velocity(double time, float velocity) override;
    float tick(double time) override;

    // Sounding: from a trigger until the envelope has finished and the resonator has rung out.
    bool active() const { return active_; }
    // Idle with the resonator made for the current quality: a tick would return exactly 0 and change nothing,
    // so the engine may leave the voice alone until its next trigger.
    bool resting() const { return !active_ && membrane_q_.load() == applied_membrane_q_; }
    // Rung out by the envelope, waiting for the resonator to fall silent.
    bool ending() const { return ending_; }
    const dsp::MembraneResonator& resonator() const { return resonator_; }

private:
    void apply_membrane_q(float membrane_q);

    dsp::MaxCurveEnvelope envelope_;
    std::uint32_t click_index_ = 0;
    bool click_active_ = false;
    dsp::MorphOsc exciter_;
    dsp::BiquadBandpass bandpass_;
    float triangle_phase_ = 0.0f;
    dsp::RelaxedValue<float> tune_;
    dsp::RelaxedValue<float> bend_;
    dsp::RelaxedValue<float> tone_;
    dsp::RelaxedValue<float> color_;
    dsp::RelaxedValue<float> decay_;
    dsp::MembraneResonator resonator_;
    float applied_membrane_q_;  // the quality the resonator's coefficients were made for
    dsp::RelaxedValue<float> membrane_;
    dsp::RelaxedValue<float> membrane_q_;
    dsp::RelaxedValue<float> tuning_;
    dsp::RelaxedValue<float> volume_;
    float sample_rate_;
    bool active_ = false;
    bool peaked_ = false;  // the envelope has passed 0.9
    bool ending_ = false;  // the envelope has finished
};

}  // namespace velmo::instruments
