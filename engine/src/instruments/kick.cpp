/*
 * Renders a kick drum voice from a sine body, a triangle punch, a high-passed noise click and an
 * optional filtered pink noise layer. Configurations are plain sets of 0 to 1 values that become
 * targets of smoothed parameters. A trigger reads the current values, shapes the envelopes and
 * strikes them together at one time. Each tick then moves the parameters on, bends the pitch of
 * body and punch, sums the layers, and sends the mix through the drive and the amplitude envelope.
 * That last envelope decides when the voice goes idle. Some settings are fixed at the trigger,
 * while others keep acting on a sounding hit.
 */
#include "instruments/kick.h"

#include <algorithm>
#include <cmath>

#include "dsp/blendable.h"
#include "dsp/numeric.h"
#include "dsp/one_pole.h"

namespace velmo::instruments {
namespace {

// The click is the noise layer high-passed at 8 kHz: a bright tick, not a hiss.
constexpr float kClickCornerHz = 8000.0f;
// The click enters the mix as 1 + 0.1 × 4.0 times the high-passed noise.
constexpr float kClickGain = 1.0f + 0.1f * 4.0f;
// Below these amounts the layer costs nothing.
constexpr float kLayerThreshold = 0.001f;
// Any stage shorter than this would divide by (almost) zero in the envelopes.
constexpr float kMinimumStage = 0.001f;
constexpr float kAttackSeconds = 0.001f;

static_assert(KickDrum::kParameterTable.index_count() == KickDrum::kParameterCount);

// A curve power this close to 1 is a straight line; skipping it saves a pow per sample.
std::optional<float> curve_unless_linear(float power) {
    // The default amplitude curve shows the case: 0.1 + 9.9 × 0.091 is about 1.0009, which is
    // within 0.01 of 1 and so counts as linear.
    if (std::fabs(power - 1.0f) < 0.01f) {
        return std::nullopt;
    }
    return power;
}

// Zero sustain makes the decay run down to silence, as a drum hit has no held level. The curves
// are not touched here, so a caller that needs a certain curve must set it itself.
void shape(dsp::Envelope& envelope, float decay, float release) {
    envelope.attack = kAttackSeconds;
    envelope.decay = decay;
    envelope.sustain = 0.0f;
    envelope.release = release;
}

}  // namespace

KickConfig KickConfig::punch_preset() {
    // Values are positional, in the order from_values reads them, and are not clamped on this
    // path. Here frequency 0.5 gives a 75 Hz base, and the start ratio 0.24 with envelope amount
    // 0.6 starts the sweep at 1 + 9 × 0.24 × 0.6 = 2.296 times that, about 172 Hz.
    return from_values({0.5f, 0.2f, 1.0f, 0.2f, 0.12f, 0.6f, 0.1f, 0.85f, 0.24f, 1.0f, 0.07f, 0.11f, 0.42f,
                        0.2f, 0.0f, 0.47f, 0.12f, 0.02f});
}

KickConfig KickConfig::loose() {
    return from_values({0.32f, 0.4f, 1.0f, 0.0f, 0.62f, 0.2f, 0.12f, 0.85f, 0.84f, 1.0f, 0.07f, 0.01f, 0.02f,
                        0.25f, 0.0f, 0.47f, 0.12f, 0.12f});
}

KickConfig KickConfig::dirt() {
    return from_values({0.62f, 0.1f, 1.0f, 0.1f, 0.1f, 0.6f, 0.1f, 0.85f, 0.44f, 1.0f, 0.2f, 0.1f, 0.82f,
                        0.2f, 0.0f, 0.47f, 0.1f, 0.1f});
}

std::optional<KickConfig> KickConfig::preset(std::uint32_t index) {
    switch (index) {
        case 0:
            return tight();
        case 1:
            return punch_preset();
        case 2:
            return loose();
        case 3:
            return dirt();
        default:
            return std::nullopt;
    }
}

KickConfig KickConfig::create(float frequency, float punch, float sub, float click, float oscillator_decay,
                              float pitch_envelope_amount, float pitch_envelope_curve, float volume) {
    // Only the eight arguments are clamped; the rest are fixed. Phase modulation, noise amount,
    // overdrive and feedback are 0, so a kick made this way starts with those extras off.
    return from_values({clamp_unit(frequency), clamp_unit(punch), clamp_unit(sub), clamp_unit(click),
                        clamp_unit(oscillator_decay), clamp_unit(pitch_envelope_amount),
                        clamp_unit(pitch_envelope_curve), clamp_unit(volume), 0.222f, 0.0f, 0.0f, 0.198f,
                        0.2f, 0.0f, 0.0f, 0.474f, 0.125f, 0.091f});
}

KickConfig KickConfig::new_full(const std::array<float, kFieldCount>& values) {
    std::array<float, kFieldCount> clamped{};
    std::transform(values.begin(), values.end(), clamped.begin(), clamp_unit);
    return from_values(clamped);
}

// This order is a contract: from_values must read it back the same way, and KickParams copies it
// slot by slot. Changing one place alone would send values to the wrong parameters without any
// error.
std::array<float, KickConfig::kFieldCount> KickConfig::values() const {
    return {frequency,
            punch,
            sub,
            click,
            oscillator_decay,
            pitch_envelope_amount,
            pitch_envelope_curve,
            volume,
            pitch_start_ratio,
            phase_mod_amount,
            noise_amount,
            noise_cutoff,
            noise_resonance,
            overdrive,
            feedback,
            feedback_cutoff,
            amp_decay,
            amp_decay_curve};
}

KickConfig KickConfig::from_values(const std::array<float, kFieldCount>& v) {
    KickConfig c;
    c.frequency = v[0];
    c.punch = v[1];
    c.sub = v[2];
    c.click = v[3];
    c.oscillator_decay = v[4];
    c.pitch_envelope_amount = v[5];
    c.pitch_envelope_curve = v[6];
    c.volume = v[7];
    c.pitch_start_ratio = v[8];
    c.phase_mod_amount = v[9];
    c.noise_amount = v[10];
    c.noise_cutoff = v[11];
    c.noise_resonance = v[12];
    c.overdrive = v[13];
    c.feedback = v[14];
    c.feedback_cutoff = v[15];
    c.amp_decay = v[16];
    c.amp_decay_curve = v[17];
    return c;
}

KickConfig KickConfig::lerp(const KickConfig& a, const KickConfig& b, float t) {
    const auto from = a.values();
    const auto to = b.values();
    std::array<float, kFieldCount> mixed{};
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        mixed[i] = dsp::lerp_value(from[i], to[i], t);
    }
    return from_values(mixed);
}

KickParams KickParams::from_config(const KickConfig& config, float sample_rate) {
    KickParams params;
    const auto values = config.values();
    for (std::size_t i = 0; i < KickConfig::kFieldCount; ++i) {
        params.values[i] = normalized(values[i], sample_rate);
    }
    // Tuning is not one of the configuration's fields, so the loop does not reach it. At 0.5 it
    // leaves the pitch unchanged.
    params[KickParam::tuning] = normalized(0.5f, sample_rate);
    return params;
}

KickDrum::KickDrum(const KickConfig& config, float sample_rate)
    : body_(sample_rate, 50.0f),
      punch_(sample_rate, 125.0f),
      click_(sample_rate, 1000.0f),
      drive_(sample_rate, 1.0f, 0.0f, 2000.0f, 1.0f),
      params_(KickParams::from_config(config, sample_rate)),
      sample_rate_(sample_rate),
      click_highpass_coefficient_(dsp::one_pole_coefficient(kClickCornerHz, sample_rate)),
      pink_(sample_rate, {1.0f - 0.99765f * 0.99765f, 1.0f - 0.963f * 0.963f, 1.0f - 0.57f * 0.57f}),
      noise_filter_(sample_rate, 20.0f + 9980.0f * clamp_unit(config.noise_cutoff),
                    5.0f * clamp_unit(config.noise_resonance)) {
    body_.waveform = dsp::Waveform::Sine;
    punch_.waveform = dsp::Waveform::Triangle;
    click_.waveform = dsp::Waveform::Noise;
}

// The values become targets, so the sound glides to the new configuration. Tuning keeps its value,
// as it lies outside the copied fields.
void KickDrum::set_config(const KickConfig& config) {
    const auto values = config.values();
    for (std::size_t i = 0; i < KickConfig::kFieldCount; ++i) {
        set_unit_target(params_.values[i], values[i]);
    }
}

void KickDrum::trigger_with_velocity(double time, float velocity) {
    velocity_ = clamp_unit(velocity);
    active_ = true;

    // The decay spans 0.01 to 4 seconds before the velocity factor; an oscillator_decay of 0.12
    // gives 0.4888 s. The release is a fifth of the decay, and both are raised to at least 1 ms.
    const float decay = decay_velocity_factor() * (0.01f + 3.99f * current(KickParam::oscillator_decay));
    const float layer_decay = std::max(decay, kMinimumStage);
    const float layer_release = std::max(0.2f * decay, kMinimumStage);
    const float base_pitch = 30.0f + 90.0f * current(KickParam::frequency);
    // Between 1 and 10, and held for the whole hit. Moving the start ratio or the envelope amount
    // while the drum sounds is therefore heard from the next trigger on.
    pitch_start_multiplier_ =
        1.0f + 9.0f * current(KickParam::pitch_start_ratio) * current(KickParam::pitch_envelope_amount);
    const float sweep_curve = 0.1f + 3.9f * current(KickParam::pitch_envelope_curve);

    shape(pitch_envelope_, layer_decay, layer_release);
    pitch_envelope_.attack_curve.reset();
    pitch_envelope_.decay_curve = curve_unless_linear(sweep_curve);
    // Resetting both curves leaves body and punch with straight segments; the adjustable bend
    // belongs to the pitch and amplitude envelopes.
    for (dsp::Oscillator* layer : {&body_, &punch_}) {
        shape(layer->envelope, layer_decay, layer_release);
        layer->envelope.attack_curve.reset();
        layer->envelope.decay_curve.reset();
    }
    // The click lasts a fifth as long as the other layers, with the same 1 ms minimum.
    shape(click_.envelope, std::max(0.2f * decay, kMinimumStage), std::max(0.02f * decay, kMinimumStage));
    shape(noise_envelope_, layer_decay, layer_release);
    // Starting values without tuning or sweep; tick replaces both before it computes a sample.
    body_.frequency = base_pitch;
    punch_.frequency = 2.5f * base_pitch;
    for (dsp::Envelope* envelope :
         {&body_.envelope, &punch_.envelope, &click_.envelope, &pitch_envelope_, &noise_envelope_}) {
        envelope->strike(time);
    }

    if (current(KickParam::phase_mod_amount) > kLayerThreshold) {
        transient_.start(time);
    }

    // The overall level has its own length, up to 4 seconds before the velocity factor, apart from
    // the layers' decay. An amp_decay of 0.12 gives 0.48 s.
    const float amp_decay = decay_velocity_factor() * 4.0f * current(KickParam::amp_decay);
    shape(amp_envelope_, std::max(amp_decay, kMinimumStage), std::max(0.2f * amp_decay, kMinimumStage));
    // A slightly convex attack (power 0.5) reaches full level sooner, which keeps the hit's front firm.
    amp_envelope_.attack_curve = 0.5f;
    amp_envelope_.decay_curve = curve_unless_linear(0.1f + 9.9f * current(KickParam::amp_decay_curve));
    amp_envelope_.strike(time);

    // Every hit starts its noise from the same place, so repeated hits sound the same. The drive keeps its
    // state: a retrigger continues through the same saturation.
    click_lowpass_state_ = 0.0f;
    noise_filter_.reset();
    pink_.reset();
    noise_.state = kNoiseSeed;
}

// At or below the threshold neither the generator nor the filters are run, so their states stay
// where they are until the amount rises again.
float KickDrum::noise_layer(double time) {
    const float amount = current(KickParam::noise_amount);
    if (amount <= kLayerThreshold) {
        return 0.0f;
    }
    const float pink = pink_.process(noise_.next_bipolar24());
    // Sets the corner between 20 and 10,000 Hz and the resonance between 0 and 5 before the sample
    // is filtered, so both can be moved during a hit. A cutoff of 0.11 gives about 1,118 Hz.
    noise_filter_.set_params(20.0f + 9980.0f * current(KickParam::noise_cutoff),
                             5.0f * current(KickParam::noise_resonance));
    const float low = dsp::flush_dust(noise_filter_.process(pink));
    return low * noise_envelope_.get_amplitude(time) * amount * 0.5f;
}

float KickDrum::tick(double time) {
    // Parameters are smoothed even while the voice is idle, so the next trigger reads values that
    // have gone on moving to their targets.
    smooth(params_.values);
    if (!active_) {
        return 0.0f;
    }

    body_.volume = clamp_unit(current(KickParam::sub));
    punch_.volume = clamp_unit(0.7f * current(KickParam::punch));
    // Velocity scales the click between 60% and 100% of its level, so softer hits are a little
    // duller as well as quieter.
    click_.volume = clamp_unit(0.15f * current(KickParam::click) * (0.6f + 0.4f * velocity_));

    // oscillator_decay acts while the hit sounds; amp_decay only at the next trigger.
    const float decay = decay_velocity_factor() * (0.01f + 3.99f * current(KickParam::oscillator_decay));
    // The amplitude envelope is left out of this list on purpose of the rule above: its length is
    // set at the trigger.
    for (dsp::Envelope* envelope : {&body_.envelope, &punch_.envelope, &pitch_envelope_, &noise_envelope_}) {
        envelope->decay = decay;
        envelope->release = 0.2f * decay;
    }
    click_.envelope.decay = 0.2f * decay;
    click_.envelope.release = 0.02f * decay;

    const float tuning = current(KickParam::tuning);
    // The exponential is computed again only when the smoothed tuning has changed. Its range is
    // one octave each way: 0 gives 0.5, 0.5 gives 1 and 1 gives 2.
    if (tuning != applied_tuning_) {
        tuning_multiplier_ = std::exp2((tuning - 0.5f) * 2.0f);
        applied_tuning_ = tuning;
    }
    const float base_pitch = (30.0f + 90.0f * current(KickParam::frequency)) * tuning_multiplier_;
    // Slides from the start multiplier down to 1 as the envelope falls. With a multiplier of
    // 2.296, an amplitude of 0.5 gives 1.648, so a 75 Hz base sounds at about 124 Hz.
    float ratio = 1.0f + (pitch_start_multiplier_ - 1.0f) * pitch_envelope_.get_amplitude(time);
    const float phase_mod = current(KickParam::phase_mod_amount);
    if (phase_mod > kLayerThreshold) {
        // Scales the swept ratio instead of adding to it, so body and punch shift by the same
        // interval. With an amount of 1, a transient value of 0.5 doubles the pitch.
        ratio *= 1.0f + 2.0f * phase_mod * transient_.value(time);
    }

    body_.frequency = base_pitch * ratio;
    punch_.frequency = 2.5f * base_pitch * ratio;
    // A silent layer is not computed (the punch's additive triangle is the voice's most costly part).
    const float body = body_.volume > 0.0f ? body_.tick(time) : 0.0f;
    const float punch = punch_.volume > 0.0f ? punch_.tick(time) : 0.0f;
    const float click_noise = click_.tick(time);

    // A one-pole high-pass made by subtracting the low-pass state from the input. The subtraction
    // uses the state from the previous sample, so it must come before the update; after a trigger
    // the state is 0 and the first noise sample passes whole.
    const float click = click_noise - click_lowpass_state_;
    click_lowpass_state_ += click_highpass_coefficient_ * (click_noise - click_lowpass_state_);

    const float mix = body + punch + kClickGain * click + noise_layer(time);

    const float overdrive = current(KickParam::overdrive);
    // The cube keeps the lower half of the control gentle: 0.5 gives a drive of 6, while 1 gives
    // 41.
    drive_.set_drive(std::clamp(1.0f + 40.0f * overdrive * overdrive * overdrive, 1.0f, 100.0f));
    // Feedback is held to 0.98 at most, so the amount sent back stays below the full signal.
    drive_.set_feedback(std::clamp(0.98f * current(KickParam::feedback), 0.0f, 0.98f));
    const float feedback_cutoff =
        std::clamp(200.0f + 3800.0f * current(KickParam::feedback_cutoff), 200.0f, 20000.0f);
    // The cutoff runs from 200 to 4,000 Hz, and the filter is set again only when the value
    // differs from the one last applied.
    if (feedback_cutoff != applied_feedback_cutoff_) {
        drive_.set_filter_cutoff(feedback_cutoff);
        applied_feedback_cutoff_ = feedback_cutoff;
    }
    // A non-finite mix clears the drive's state and gives silence for this sample; the voice goes on.
    const float driven = drive_.process_sample(mix);

    // Envelope, velocity and volume act after the drive, so they change loudness without changing
    // how hard the mix is saturated. The square root lifts soft hits: a velocity of 0.25 plays at
    // half level, and 0 is silent.
    const float out =
        amp_envelope_.get_amplitude(time) * driven * std::sqrt(velocity_) * current(KickParam::volume);
    // The voice ends with the amplitude envelope, even if the layers' own envelopes would run
    // longer. The sample already computed is still returned.
    if (!amp_envelope_.active) {
        active_ = false;
    }
    return out;
}

}  // namespace velmo::instruments
