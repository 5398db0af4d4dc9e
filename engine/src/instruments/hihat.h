#pragma once

// The hi-hat: a high sine tone phase-modulated by a second sine whose phase is jittered by noise, through
// one or two high-pass stages, shaped by a curved attack/decay envelope (with a follower that lets it fall
// smoothly) and a tone high-pass filter.
//
// Threads: the render thread triggers, ticks and applies configurations; the parameter setters may run on a
// control thread at the same time (each parameter is a thread-safe smoothed value). tick and the triggers
// are real-time safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dsp/biquad.h"
#include "dsp/interfaces.h"
#include "dsp/max_curve.h"
#include "dsp/relaxed_value.h"
#include "dsp/smoother.h"
#include "dsp/smoother_bulk.h"
#include "dsp/state_variable_tpt.h"
#include "instruments/drum_parameter_table.h"
#include "instruments/drum_params.h"

namespace velmo::instruments {

// A complete hi-hat sound. The default member values are the `short` preset.
struct HiHatConfig {
    float pitch = 0.76f;       // tone 3,500 + 6,500 × min(1, pitch²) Hz
    float decay = 0.05f;       // fall 0.5 + 3,999.5 × value ms
    float attack = 0.0f;       // rise 0.5 + 199.5 × value ms
    float tone = 1.0f;         // tone high-pass 500 + 9,500 × value Hz
    float volume = 1.0f;       // output level
    bool pink_noise = false;   // pink instead of white noise jitters the modulator
    bool second_stage = true;  // a second high-pass stage (× 0.8) follows the first

    // Presets in the order of the blend-pad corners: 0 short (the default), 1 loose, 2 dark, 3 soft.
    // (`short` is a keyword here, hence the suffix.)
    static HiHatConfig short_preset() { return {}; }
    static HiHatConfig loose();
    static HiHatConfig dark();
    static HiHatConfig soft();
    static HiHatConfig default_config() { return short_preset(); }
    // Preset 0–3; none for another number.
    static std::optional<HiHatConfig> preset(std::uint32_t index);

    // The four values clamped to 0…1, volume 1.
    static HiHatConfig create(float pitch, float decay, float attack, float tone, bool pink_noise,
                              bool second_stage);

    // Every number a × (1 − t) + b × t with t clamped to 0…1; both flags from a below t = 0.5, else b.
    static HiHatConfig lerp(const HiHatConfig& a, const HiHatConfig& b, float t);

    bool operator==(const HiHatConfig&) const = default;
};

// The six smoothed parameters; also the C interface's parameter index.
enum class HiHatParam : std::size_t { pitch, decay, attack, tone, volume, tuning };

struct HiHatParams : SmoothedParameters<HiHatParam, 6> {
    // Each parameter settled at its configuration value (clamped to 0…1); tuning at 0.5.
    static HiHatParams from_config(const HiHatConfig& config, float sample_rate);
};

class HiHat final : public dsp::Instrument, public TableParameters<HiHat> {
public:
    static constexpr std::size_t kParameterCount = 6;
    static constexpr std::size_t kTuningIndex = 5;
    // Parameters by name and by the C interface's index, which is the parameter's own number (0 pitch,
    // 1 decay, 2 attack, 3 tone, 4 volume, 5 tuning); the names are listed alphabetically.
    static constexpr DrumParameterTable<6> kParameterTable{{{
        {"attack", slot(HiHatParam::attack), 2},
        {"decay", slot(HiHatParam::decay), 1},
        {"pitch", slot(HiHatParam::pitch), 0},
        {"tone", slot(HiHatParam::tone), 3},
        {"tuning", slot(HiHatParam::tuning), kTuningIndex},
        {"volume", slot(HiHatParam::volume), 4},
    }}};

    // Idle. Throws std::invalid_argument unless 0.45 × sample_rate ≥ 20 Hz.
    // Thread: control (builds the envelope's breakpoint storage).
    HiHat(const HiHatConfig& config, float sample_rate);
    explicit HiHat(float sample_rate) : HiHat(HiHatConfig::default_config(), sample_rate) {}
    static HiHat with_config(const HiHatConfig& config, float sample_rate) { return {config, sample_rate}; }

    // Pitch, decay, attack, tone and volume glide to the configuration (tuning is kept); both flags at once.
    // Thread: any (targets and flags are single words).
    void set_config(const HiHatConfig& config);
    // Every parameter jumps to its target. Thread: render.
    void snap_params() { snap(params_.values); }

    // Setters: clamped to the parameter's range (0…1), a NaN ignored. Thread: any.
    void set(HiHatParam parameter, float value) { set_unit_target(params_[parameter], value); }
    void set_pitch(float value) { set(HiHatParam::pitch, value); }
    void set_decay(float value) { set(HiHatParam::decay, value); }
    void set_attack(float value) { set(HiHatParam::attack, value); }
    void set_tone(float value) { set(HiHatParam::tone, value); }
    void set_volume(float value) { set(HiHatParam::volume, value); }
    void set_tuning(float value) { set(HiHatParam::tuning, value); }

    // Instrument. Thread: render. Real-time safe. A trigger during a hit restarts the envelope from 0.
    void trigger_with_velocity(double time, float velocity) override;
    float tick(double time) override;
    dsp::Modulatable* modulatable() override { return this; }

    const HiHatParams& params() const { return params_; }
    bool active() const { return active_; }
    // Idle with every parameter settled: a tick would return exactly 0 and change nothing, so the engine may
    // leave such a voice alone until its next trigger.
    bool resting() const { return !active_ && dsp::all_settled(params_.values); }
    bool pink_noise() const { return pink_noise_.load(); }
    bool second_stage() const { return second_stage_.load(); }
    float velocity() const { return velocity_; }
    // The tone's frequency in Hz as of the last tick (the carrier; the modulator runs at a tenth of it).
    float carrier_frequency() const { return carrier_frequency_; }
    float modulator_frequency() const { return modulator_frequency_; }
    // The envelope's breakpoint durations in seconds (rise, fall) as they stand.
    std::array<float, 2> segment_durations() const;

private:
    friend class TableParameters<HiHat>;

    float unit(HiHatParam parameter) const { return clamp_unit(params_[parameter].current()); }
    float next_noise();
    float high_pass(float tone);
    float tone_filter(float input);

    // The follower lets the level fall about 100 times slower than per sample (a ~2.3 ms time constant), so
    // the envelope's quick drop to silence does not click.
    static constexpr float kFollowerFall = 0.00995016f;

    dsp::MaxCurveEnvelope envelope_;
    HiHatParams params_;
    float follower_ = 0.0f;
    dsp::BiquadHighpass first_stage_;
    dsp::BiquadHighpass second_stage_filter_;
    float stage_frequency_;  // the tone frequency the stages' coefficients were made for
    dsp::StateVariableFilterTpt<dsp::NyquistClamping> tone_filter_;
    XorShift64Star white_;
    XorShift64Star pink_source_;
    PinkFilter pink_;
    float modulator_frequency_;
    float modulator_phase_ = 0.0f;
    float carrier_frequency_;
    float carrier_phase_ = 0.0f;
    float sample_rate_;
    float velocity_ = 1.0f;
    // Written by a control thread's configuration while the render thread reads them.
    dsp::RelaxedValue<bool> pink_noise_;
    dsp::RelaxedValue<bool> second_stage_;
    bool active_ = false;
};

}  // namespace velmo::instruments
