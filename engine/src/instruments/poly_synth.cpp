#include "instruments/poly_synth.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "instruments/poly_blep.h"

namespace velmo::instruments {
namespace {

// Cutoffs are limited below 18 kHz: above it the low-pass no longer shapes anything audible.
constexpr float kMaxCutoffHz = 18000.0f;
constexpr float kMinCutoffHz = 20.0f;
// The shortest envelope stage: 1 ms avoids clicks from an instantaneous jump.
constexpr float kMinStageSeconds = 0.001f;
// Six voices at full level sum to 1.5 × one voice: chords stay below clipping in the usual voicings.
constexpr float kVoiceMix = 0.25f;
// Up to +1.75 %: a slow beating chorus between the two oscillators, never an audible interval.
constexpr double kMaxDetuneRatio = 0.0175;

float clamp01(float value) {
    return std::fmin(std::fmax(value, 0.0f), 1.0f);
}

// Clamp by ordered comparisons: two compare-and-selects, where std::fmin/fmax become library calls on the
// baseline x86-64 target. Only for values that cannot be NaN (a NaN would pass through unchanged).
float clamp_finite(float value, float low, float high) {
    return value < low ? low : (value > high ? high : value);
}

// 20 × 900^v: 20 Hz … 18 kHz on an exponential scale.
float base_cutoff_of(float value) {
    return 20.0f * std::pow(900.0f, value);
}

// 0.001 × 5000^v seconds: 1 ms … 5 s on an exponential scale, so the lower half of the range covers the
// short times where the ear is most sensitive.
float stage_seconds(float value) {
    return std::fmax(0.001f * std::pow(5000.0f, value), kMinStageSeconds);
}

std::array<PolySynthVoice, kPolySynthVoiceCount> make_voices(float sample_rate) {
    return {PolySynthVoice(sample_rate), PolySynthVoice(sample_rate), PolySynthVoice(sample_rate),
            PolySynthVoice(sample_rate), PolySynthVoice(sample_rate), PolySynthVoice(sample_rate)};
}

// Loads an ADSR stage set read at note start: linear attack, decay shaped with power 0.5 (fast at first,
// then easing into the sustain level), and strikes it at `time`.
void start_envelope(dsp::Envelope& envelope, float attack, float decay, float sustain, float release,
                    double time) {
    envelope.attack = stage_seconds(attack);
    envelope.decay = stage_seconds(decay);
    envelope.sustain = clamp01(sustain);
    envelope.release = stage_seconds(release);
    envelope.attack_curve.reset();
    envelope.decay_curve = 0.5f;
    envelope.strike(time);
}

// A second before the release: far past the 1 ms attack and decay of a frozen envelope.
constexpr double kFrozenShapeLead = 1.0;

void release_envelope(dsp::Envelope& envelope, double time) {
    if (!envelope.active || envelope.release_start) {
        return;
    }
    // The envelope fades its held shape, and during the attack that shape is still rising: a chord released
    // early in a slow attack would swell after its release. Hold the level reached so far instead, by
    // turning the shape into a sustain at that level, so a released note only ever fades. Releases in the
    // decay or sustain keep their shape (it never rises there).
    const auto since_trigger = static_cast<float>(time - envelope.trigger_time);
    if (since_trigger < envelope.attack) {
        const float reached = clamp01(since_trigger / envelope.attack);  // the attack is linear
        envelope.attack = kMinStageSeconds;
        envelope.decay = kMinStageSeconds;
        envelope.sustain = reached;
        envelope.trigger_time = time - kFrozenShapeLead;
    }
    envelope.release_at(time);
}

}  // namespace

PolySynthConfig PolySynthConfig::preset(std::uint32_t number) {
    switch (number) {
        case 1:
            return from_values(
                {0.0f, 0.4f, 0.45f, 0.2f, 0.2f, 0.8f, 0.75f, 0.8f, 0.85f, 0.75f, 0.7f, 0.5f, 0.8f, 0.6f});
        case 2:
            return from_values(
                {0.3f, 0.1f, 0.7f, 0.25f, 0.6f, 0.0f, 0.75f, 0.0f, 0.65f, 0.0f, 0.7f, 0.1f, 0.65f, 0.7f});
        case 3:
            return from_values(
                {0.5f, 0.15f, 0.55f, 0.1f, 0.4f, 0.35f, 0.7f, 0.5f, 0.75f, 0.3f, 0.65f, 0.3f, 0.7f, 0.7f});
        case 4:
            return from_values(
                {0.0f, 0.5f, 0.5f, 0.1f, 0.15f, 0.85f, 0.7f, 0.9f, 0.85f, 0.8f, 0.7f, 0.6f, 0.8f, 0.5f});
        default:
            return default_config();
    }
}

std::array<float, kPolySynthParameterCount> PolySynthConfig::values() const {
    return {osc_shape,          detune_amount,
            filter_cutoff,      filter_resonance,
            filter_env_amount,  amp_attack,
            amp_decay,          amp_sustain,
            amp_release,        filter_env_attack,
            filter_env_decay,   filter_env_sustain,
            filter_env_release, volume};
}

PolySynthConfig PolySynthConfig::from_values(const std::array<float, kPolySynthParameterCount>& v) {
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13]};
}

PolySynthParams PolySynthParams::from_config(const PolySynthConfig& config, float sample_rate) {
    PolySynthParams params;
    const auto values = config.values();
    for (std::size_t i = 0; i < kPolySynthParameterCount; ++i) {
        params.values[i] = SmoothedParam::new_normalized(values[i], sample_rate);
    }
    return params;
}

void PolySynthParams::tick() {
    for (auto& value : values) {
        value.tick();
    }
}

PolySynthVoice::PolySynthVoice(float sample_rate) : filter(sample_rate, 1000.0f, 1.0f) {}

PolySynth::PolySynth(const PolySynthConfig& config, float sample_rate)
    : voices_(make_voices(sample_rate)),
      params_(PolySynthParams::from_config(config, sample_rate)),
      sample_rate_(sample_rate),
      base_cutoff_(base_cutoff_of) {}

void PolySynth::set_config(const PolySynthConfig& config) {
    const auto values = config.values();
    for (std::size_t i = 0; i < kPolySynthParameterCount; ++i) {
        set_parameter(i, values[i]);
    }
}

void PolySynth::set_parameter(std::size_t index, float value) {
    assert(index < kPolySynthParameterCount);
    // The range is 0…1, so set_target's clamp is the 0…1 clamp; NaN leaves the target alone.
    params_[index].set_target(value);
}

void PolySynth::snap_params() {
    for (auto& param : params_.values) {
        param.set_immediate(param.target());
    }
}

void PolySynth::trigger_note(std::uint8_t note, float velocity) {
    // The first idle voice; when all six sound, the one started earliest (lowest index on a tie).
    PolySynthVoice* chosen = nullptr;
    for (auto& voice : voices_) {
        if (!voice.active) {
            chosen = &voice;
            break;
        }
    }
    if (chosen == nullptr) {
        chosen = &voices_[0];
        for (auto& voice : voices_) {
            if (voice.start_order < chosen->start_order) {
                chosen = &voice;
            }
        }
    }

    PolySynthVoice& voice = *chosen;
    voice.note = note;
    voice.frequency = 440.0 * std::pow(2.0, (static_cast<double>(note) - 69.0) / 12.0);
    voice.osc_phase = 0.0;
    voice.detune_phase = 0.0;
    // A NaN or out-of-range velocity would reach a square root in tick; fmax turns NaN into 0.
    voice.velocity = clamp01(std::fmax(velocity, 0.0f));
    voice.active = true;
    voice.start_order = note_counter_++;

    const auto value = [this](std::size_t index) { return params_[index].current(); };
    start_envelope(voice.amp_envelope, value(kPolySynthAmpAttack), value(kPolySynthAmpDecay),
                   value(kPolySynthAmpSustain), value(kPolySynthAmpRelease), current_time_);
    start_envelope(voice.filter_envelope, value(kPolySynthFilterEnvAttack), value(kPolySynthFilterEnvDecay),
                   value(kPolySynthFilterEnvSustain), value(kPolySynthFilterEnvRelease), current_time_);
    // A stolen voice keeps nothing of its previous note but its filter coefficients.
    voice.filter.reset();
}

void PolySynth::release_all() {
    for (auto& voice : voices_) {
        if (!voice.active) {
            continue;
        }
        release_envelope(voice.amp_envelope, current_time_);
        release_envelope(voice.filter_envelope, current_time_);
    }
}

void PolySynth::trigger_with_velocity(double /*time*/, float velocity) {
    trigger_note(60, velocity);
}

float PolySynth::tick(double time) {
    current_time_ = time;
    params_.tick();
    if (!is_active()) {
        // Nothing sounds: the shared settings below would be computed for no voice.
        return 0.0f;
    }

    // Shared by every voice for this sample.
    const double shape = params_[kPolySynthOscShape].current();
    const double ratio =
        1.0 + kMaxDetuneRatio * static_cast<double>(params_[kPolySynthDetuneAmount].current());
    const double inverse_rate = 1.0 / static_cast<double>(sample_rate_);
    const float base_cutoff = base_cutoff_(params_[kPolySynthFilterCutoff].current());
    const float span = kMaxCutoffHz - base_cutoff;
    const float env_amount = params_[kPolySynthFilterEnvAmount].current();
    const float q = std::fmax(0.5f + 14.5f * params_[kPolySynthFilterResonance].current(), 0.5f);
    const float volume = params_[kPolySynthVolume].current();
    const float cutoff_limit = 0.45f * sample_rate_;

    float sum = 0.0f;
    for (auto& voice : voices_) {
        if (!voice.active) {
            continue;
        }
        const float amplitude = voice.amp_envelope.get_amplitude(time);
        if (!voice.amp_envelope.active) {
            voice.active = false;
            continue;
        }
        const float opening = voice.filter_envelope.get_amplitude(time);

        const double dt1 = voice.frequency * inverse_rate;
        const double dt2 = voice.frequency * ratio * inverse_rate;
        const double osc1 = saw_square(voice.osc_phase, dt1, shape);
        const double osc2 = saw_square(voice.detune_phase, dt2, shape);
        const float x = static_cast<float>((osc1 + osc2) * 0.5);
        voice.osc_phase += dt1;
        voice.osc_phase -= std::floor(voice.osc_phase);
        voice.detune_phase += dt2;
        voice.detune_phase -= std::floor(voice.detune_phase);

        float cutoff = base_cutoff + opening * env_amount * span;
        cutoff = clamp_finite(cutoff, kMinCutoffHz, kMaxCutoffHz);
        cutoff = cutoff > cutoff_limit ? cutoff_limit : cutoff;
        voice.filter.set_params(cutoff, q);
        const float low = voice.filter.process(x);

        sum += std::sqrt(voice.velocity) * amplitude * low * volume;
    }
    return kVoiceMix * sum;
}

bool PolySynth::is_active() const {
    return std::any_of(voices_.begin(), voices_.end(),
                       [](const PolySynthVoice& voice) { return voice.active; });
}

}  // namespace velmo::instruments
