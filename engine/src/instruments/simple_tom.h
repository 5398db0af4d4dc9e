#pragma once

// A simple synthesized tom for the instrument library: a sine body and a triangle at three times its pitch,
// both dropping in pitch after the strike, under an amplitude envelope. Harder hits ring longer. (The
// engine's tom channel plays the second tom, tom2.h.)
//
// Threads: the render thread triggers, ticks and applies configurations; the parameter setters may run on a
// control thread at the same time. tick and the triggers are real-time safe.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "dsp/envelope.h"
#include "dsp/interfaces.h"
#include "dsp/oscillator.h"
#include "dsp/smoother.h"
#include "instruments/drum_parameter_table.h"
#include "instruments/drum_params.h"

namespace velmo::instruments {

// A complete tom sound: eight normalised values 0…1. The default member values are the `mid_tom` preset.
struct SimpleTomConfig {
    static constexpr std::size_t kFieldCount = 8;

    float frequency = 0.25f;        // base pitch 60 + 240 × value Hz
    float tonal = 0.8f;             // sine body level (times volume)
    float punch = 0.4f;             // triangle level 0.6 × value (times volume)
    float decay = 0.18f;            // decay base 0.05 + 1.95 × value s, lengthened by velocity
    float pitch_drop = 0.3f;        // body starts 1 + value, triangle 1 + 0.5 × value times higher
    float volume = 0.8f;            // multiplies both levels
    float amp_decay = 0.2f;         // amplitude decay 4 × value s, lengthened by velocity
    float amp_decay_curve = 0.02f;  // amplitude curve power 0.1 + 9.9 × value

    static SimpleTomConfig mid_tom() { return {}; }
    static SimpleTomConfig low_tom();
    static SimpleTomConfig high_tom();
    static SimpleTomConfig floor_tom();
    static SimpleTomConfig default_config() { return mid_tom(); }

    // The six leading values, each clamped to 0…1; amp_decay 0.2 and amp_decay_curve 0.02.
    static SimpleTomConfig create(float frequency, float tonal, float punch, float decay, float pitch_drop,
                                  float volume);
    // Every field, each clamped to 0…1.
    static SimpleTomConfig new_full(const std::array<float, kFieldCount>& values);

    std::array<float, kFieldCount> values() const;
    static SimpleTomConfig from_values(const std::array<float, kFieldCount>& values);

    bool operator==(const SimpleTomConfig&) const = default;
};

// The eight smoothed parameters, in their record order.
enum class SimpleTomParam : std::size_t {
    frequency,
    decay,
    volume,
    tonal,
    punch,
    pitch_drop,
    amp_decay,
    amp_decay_curve
};

struct SimpleTomParams : SmoothedParameters<SimpleTomParam, 8> {
    static SimpleTomParams from_config(const SimpleTomConfig& config, float sample_rate);
};

class SimpleTom final : public dsp::Instrument, public TableParameters<SimpleTom> {
public:
    // The simple tom is reached by name only (through Modulatable); the C interface has no index for it.
    static constexpr DrumParameterTable<8> kParameterTable{{{
        {"frequency", slot(SimpleTomParam::frequency)},
        {"tonal", slot(SimpleTomParam::tonal)},
        {"punch", slot(SimpleTomParam::punch)},
        {"decay", slot(SimpleTomParam::decay)},
        {"pitch_drop", slot(SimpleTomParam::pitch_drop)},
        {"volume", slot(SimpleTomParam::volume)},
        {"amp_decay", slot(SimpleTomParam::amp_decay)},
        {"amp_decay_curve", slot(SimpleTomParam::amp_decay_curve)},
    }}};

    // Idle at velocity 1, the oscillators set up from the configuration. Thread: control.
    SimpleTom(const SimpleTomConfig& config, float sample_rate);
    explicit SimpleTom(float sample_rate) : SimpleTom(SimpleTomConfig::default_config(), sample_rate) {}
    static SimpleTom with_config(const SimpleTomConfig& config, float sample_rate) {
        return {config, sample_rate};
    }

    // Every parameter glides to the configuration; the oscillators take its pitch, decay and pitch drop at
    // once. Thread: render, or while nothing ticks.
    void set_config(const SimpleTomConfig& config);

    // One setter per parameter: clamped to 0…1, a NaN ignored. Thread: any.
    void set(SimpleTomParam parameter, float value) { set_unit_target(params_[parameter], value); }
    void set_frequency(float value) { set(SimpleTomParam::frequency, value); }
    void set_decay(float value) { set(SimpleTomParam::decay, value); }
    void set_volume(float value) { set(SimpleTomParam::volume, value); }
    void set_tonal(float value) { set(SimpleTomParam::tonal, value); }
    void set_punch(float value) { set(SimpleTomParam::punch, value); }
    void set_pitch_drop(float value) { set(SimpleTomParam::pitch_drop, value); }
    void set_amp_decay(float value) { set(SimpleTomParam::amp_decay, value); }
    void set_amp_decay_curve(float value) { set(SimpleTomParam::amp_decay_curve, value); }

    // Instrument. Thread: render. Real-time safe.
    void trigger_with_velocity(double time, float velocity) override;
    float tick(double time) override;
    dsp::Modulatable* modulatable() override { return this; }

    const SimpleTomParams& params() const { return params_; }
    bool active() const { return active_; }
    float velocity() const { return velocity_; }

private:
    friend class TableParameters<SimpleTom>;

    float unit(SimpleTomParam parameter) const { return clamp_unit(params_[parameter].current()); }
    // Pitches and envelope times from the configuration's pitch, decay and pitch drop, at `velocity_scale`
    // (1 without a hit's velocity).
    void shape_oscillators(float frequency, float decay, float pitch_drop, float velocity_scale);
    void set_levels();

    dsp::Oscillator body_;
    dsp::Oscillator punch_;
    dsp::Envelope pitch_envelope_;
    dsp::Envelope amp_envelope_;
    SimpleTomParams params_;
    float sample_rate_;
    float base_pitch_ = 120.0f;
    float pitch_drop_multiplier_ = 1.0f;
    float velocity_ = 1.0f;
    bool active_ = false;
};

}  // namespace velmo::instruments
