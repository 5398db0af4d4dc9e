/*
 * Plays a tom as a sine body plus a triangle an octave and a fifth above it, both driven by
 * smoothed 0…1 settings. A trigger turns the settings and the hit's velocity into stage times,
 * then strikes all the envelopes together. Each tick moves the smoothing on, bends both pitches by
 * the pitch envelope and scales the sum by the amplitude envelope. When that envelope goes
 * inactive the voice falls idle, and ticks return 0 until the next trigger.
 */
#include "instruments/simple_tom.h"

#include <algorithm>
#include <cmath>

namespace velmo::instruments {
namespace {

// Shortest decay or release in seconds; an amp_decay setting of 0 would otherwise ask for a stage
// of no length.
constexpr float kMinimumStage = 0.001f;
constexpr float kAttackSeconds = 0.001f;

// Sustain 0 makes the envelope die away by itself. Both curves are cleared, so a caller that wants
// one must set it afterwards.
void shape(dsp::Envelope& envelope, float decay, float release) {
    envelope.attack = kAttackSeconds;
    envelope.decay = std::max(decay, kMinimumStage);
    envelope.sustain = 0.0f;
    envelope.release = std::max(release, kMinimumStage);
    envelope.attack_curve.reset();
    envelope.decay_curve.reset();
}

}  // namespace

// In values() order: 0.125 gives 60 + 240 × 0.125 = 90 Hz, and amp_decay 0.3 gives 1.2 s at full
// velocity.
SimpleTomConfig SimpleTomConfig::low_tom() {
    return from_values({0.125f, 0.7f, 0.3f, 0.28f, 0.2f, 0.85f, 0.3f, 0.02f});
}

SimpleTomConfig SimpleTomConfig::high_tom() {
    return from_values({0.5f, 0.9f, 0.5f, 0.13f, 0.4f, 0.85f, 0.15f, 0.02f});
}

SimpleTomConfig SimpleTomConfig::floor_tom() {
    return from_values({0.04f, 0.6f, 0.2f, 0.38f, 0.15f, 0.9f, 0.4f, 0.02f});
}

SimpleTomConfig SimpleTomConfig::create(float frequency, float tonal, float punch, float decay,
                                        float pitch_drop, float volume) {
    return from_values({clamp_unit(frequency), clamp_unit(tonal), clamp_unit(punch), clamp_unit(decay),
                        clamp_unit(pitch_drop), clamp_unit(volume), 0.2f, 0.02f});
}

SimpleTomConfig SimpleTomConfig::new_full(const std::array<float, kFieldCount>& values) {
    std::array<float, kFieldCount> clamped{};
    std::transform(values.begin(), values.end(), clamped.begin(), clamp_unit);
    return from_values(clamped);
}

// The order matches from_values, so the two round-trip. It differs from the order of
// SimpleTomParam, so never index one with the other.
std::array<float, SimpleTomConfig::kFieldCount> SimpleTomConfig::values() const {
    return {frequency, tonal, punch, decay, pitch_drop, volume, amp_decay, amp_decay_curve};
}

// Fills the members in declaration order and does not clamp; reordering the struct's fields would
// silently swap settings.
SimpleTomConfig SimpleTomConfig::from_values(const std::array<float, kFieldCount>& v) {
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

SimpleTomParams SimpleTomParams::from_config(const SimpleTomConfig& config, float sample_rate) {
    SimpleTomParams params;
    const auto n = [sample_rate](float value) { return normalized(value, sample_rate); };
    params[SimpleTomParam::frequency] = n(config.frequency);
    params[SimpleTomParam::decay] = n(config.decay);
    params[SimpleTomParam::volume] = n(config.volume);
    params[SimpleTomParam::tonal] = n(config.tonal);
    params[SimpleTomParam::punch] = n(config.punch);
    params[SimpleTomParam::pitch_drop] = n(config.pitch_drop);
    params[SimpleTomParam::amp_decay] = n(config.amp_decay);
    params[SimpleTomParam::amp_decay_curve] = n(config.amp_decay_curve);
    return params;
}

SimpleTom::SimpleTom(const SimpleTomConfig& config, float sample_rate)
    : body_(sample_rate, 120.0f),
      punch_(sample_rate, 360.0f),
      params_(SimpleTomParams::from_config(config, sample_rate)),
      sample_rate_(sample_rate) {
    shape_oscillators(clamp_unit(config.frequency), clamp_unit(config.decay), clamp_unit(config.pitch_drop),
                      1.0f);
    set_levels();
}

// Decay 0.18 at scale 1 gives a ring of 0.401 s: the body decays over 0.361 s, the triangle over
// 0.120 s and the pitch over 0.160 s, so the attack's colour fades before the body.
void SimpleTom::shape_oscillators(float frequency, float decay, float pitch_drop, float velocity_scale) {
    const float ring = (0.05f + 1.95f * decay) * velocity_scale;
    body_.waveform = dsp::Waveform::Sine;
    punch_.waveform = dsp::Waveform::Triangle;
    shape(body_.envelope, 0.9f * ring, 0.3f * ring);
    shape(punch_.envelope, 0.3f * ring, 0.1f * ring);
    shape(pitch_envelope_, 0.4f * ring, 0.2f * ring);
    base_pitch_ = 60.0f + 240.0f * frequency;
    body_.frequency = base_pitch_;
    punch_.frequency = 3.0f * base_pitch_;
    pitch_drop_multiplier_ = 1.0f + pitch_drop;
}

void SimpleTom::set_levels() {
    body_.volume = std::min(1.0f, unit(SimpleTomParam::tonal) * unit(SimpleTomParam::volume));
    punch_.volume = std::clamp(0.6f * unit(SimpleTomParam::punch) * unit(SimpleTomParam::volume), 0.0f, 1.0f);
}

// The setters only move targets, while the envelope times come straight from the clamped
// configuration. set_levels reads the smoothed values, so the levels do not jump.
void SimpleTom::set_config(const SimpleTomConfig& config) {
    set_frequency(config.frequency);
    set_decay(config.decay);
    set_volume(config.volume);
    set_tonal(config.tonal);
    set_punch(config.punch);
    set_pitch_drop(config.pitch_drop);
    set_amp_decay(config.amp_decay);
    set_amp_decay_curve(config.amp_decay_curve);
    shape_oscillators(clamp_unit(config.frequency), clamp_unit(config.decay), clamp_unit(config.pitch_drop),
                      1.0f);
    set_levels();
}

void SimpleTom::trigger_with_velocity(double time, float velocity) {
    active_ = true;
    velocity_ = clamp_unit(velocity);
    // A harder hit rings longer: decays scale from half (velocity 0) to whole (velocity 1).
    const float velocity_scale = 0.5f + 0.5f * velocity_;
    shape_oscillators(unit(SimpleTomParam::frequency), unit(SimpleTomParam::decay),
                      unit(SimpleTomParam::pitch_drop), velocity_scale);
    set_levels();

    // amp_decay 0.2 at velocity 0.5 gives 4 × 0.2 × 0.75 = 0.6 s.
    const float amp_decay = 4.0f * unit(SimpleTomParam::amp_decay) * velocity_scale;
    shape(amp_envelope_, amp_decay, 0.2f * amp_decay);
    // Must follow shape, which clears both curves.
    amp_envelope_.attack_curve = 0.5f;
    const float curve = 0.1f + 9.9f * unit(SimpleTomParam::amp_decay_curve);
    // A power this close to 1 is left unset, as shape left it; the presets' 0.02 gives 0.298 and
    // is stored.
    if (std::fabs(curve - 1.0f) >= 0.01f) {
        amp_envelope_.decay_curve = curve;
    }
    for (dsp::Envelope* envelope : {&body_.envelope, &punch_.envelope, &pitch_envelope_, &amp_envelope_}) {
        envelope->strike(time);
    }
}

float SimpleTom::tick(double time) {
    // Runs while idle too, so settings changed between hits keep gliding and the next trigger
    // reads their progress.
    smooth(params_.values);
    if (!active_) {
        return 0.0f;
    }
    pitch_drop_multiplier_ = 1.0f + unit(SimpleTomParam::pitch_drop);
    // With pitch_drop 0.3 and the envelope at 1, glide is 1.3: a 120 Hz body starts at 156 Hz, and
    // the triangle, taking half the bend, at 414 Hz instead of 360.
    const float glide = 1.0f + (pitch_drop_multiplier_ - 1.0f) * pitch_envelope_.get_amplitude(time);
    const float pitch = 60.0f + 240.0f * unit(SimpleTomParam::frequency);
    body_.frequency = pitch * glide;
    punch_.frequency = 3.0f * pitch * (1.0f + 0.5f * (glide - 1.0f));
    set_levels();
    const float out =
        amp_envelope_.get_amplitude(time) * (body_.tick(time) + punch_.tick(time)) * std::sqrt(velocity_);
    if (!amp_envelope_.active) {
        active_ = false;
    }
    return out;
}

}  // namespace velmo::instruments
