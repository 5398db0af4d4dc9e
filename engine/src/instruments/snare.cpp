/*
 * Builds a snare hit from a triangle body, filtered noise and a separate noise crack, mixed into a
 * drive stage and shaped by one amplitude envelope. Configurations are plain lists of 0…1 values
 * that feed smoothed parameters. A trigger fixes the velocity, the pitch sweep's depth and the
 * curve powers, then strikes every envelope at the same time. Each tick advances the smoothing,
 * refreshes the stage times, pitch and filter, and renders one sample. The stage-time formulas
 * stand in both the trigger and the tick, so a change to one must be made in the other. Once the
 * amplitude envelope is over, ticks only smooth and return 0.
 */
#include "instruments/snare.h"

#include <algorithm>
#include <cmath>

#include "dsp/blendable.h"
#include "dsp/numeric.h"

namespace velmo::instruments {
namespace {

// Phase modulation amounts at or below this count as off, both when a trigger decides whether to
// start the transient and when a tick decides whether to apply it.
constexpr float kTransientThreshold = 0.001f;
// Any stage shorter than this would divide by (almost) zero in the envelopes.
constexpr float kMinimumStage = 0.001f;
constexpr float kAttackSeconds = 0.001f;
// Larger filter numbers are lowered to this one, so every stored type has a case in tick's switch.
constexpr std::uint8_t kHighestFilterType = 3;

// The double-sampled Chamberlin filter is stable while F² + 2 F q < 4 (F its frequency coefficient, q its
// damping). High cutoffs at high resonance leave that region, so F is held a little inside its edge; every
// preset lies far below the limit and sounds as it always did.
constexpr float kStabilityMargin = 0.99f;

// Stops the build when the table's index range and the published parameter count drift apart, for
// instance after a parameter is added to only one of them.
static_assert(SnareDrum::kParameterTable.index_count() == SnareDrum::kParameterCount);

SnareFilterType limited_filter_type(std::uint8_t type) {
    return static_cast<SnareFilterType>(std::min(type, kHighestFilterType));
}

// Takes the times as given, so callers apply the minimum stage themselves. Clearing the curves
// means a decay curve has to be set after this call.
void shape(dsp::Envelope& envelope, float decay, float sustain, float release) {
    envelope.attack = kAttackSeconds;
    envelope.decay = decay;
    envelope.sustain = sustain;
    envelope.release = release;
    envelope.attack_curve.reset();
    envelope.decay_curve.reset();
}

}  // namespace

// The values stand in values() order. Here frequency 0.16 gives 180 Hz, filter_cutoff 0.55 gives
// 5,545 Hz and xfade 0.5 weighs body and noise equally.
SnareConfig SnareConfig::loose() {
    return from_values({0.16f, 0.8f, 0.6f, 0.3f, 0.79f, 0.1f, 0.9f, 0.33f, 0.2f, 0.23f, 0.34f, 0.55f, 0.05f,
                        0.5f, 0.0f, 0.1f, 0.12f, 0.02f},
                       SnareFilterType::bandpass);
}

// Tonal 0 turns the body's volume to 0, so what sounds is the filtered noise and the crack.
SnareConfig SnareConfig::hiss() {
    return from_values({0.16f, 0.0f, 0.6f, 0.3f, 0.04f, 0.4f, 0.9f, 0.53f, 0.09f, 0.38f, 0.29f, 0.29f, 0.45f,
                        0.5f, 1.0f, 0.2f, 0.18f, 0.02f},
                       SnareFilterType::bandpass);
}

// Crack 0 leaves body and noise only, both very short: before velocity scaling the body decays in
// 3.5 × 0.014 = 0.049 s and the main noise in 0.119 s.
SnareConfig SnareConfig::smack() {
    return from_values({0.2f, 0.3f, 0.8f, 0.0f, 0.029f, 0.3f, 0.85f, 0.014f, 0.091f, 0.034f, 0.086f, 0.293f,
                        0.158f, 0.4f, 0.5f, 0.0f, 0.125f, 0.02f},
                       SnareFilterType::bandpass);
}

// An index past the last preset gives no value rather than a fallback sound, so the caller decides
// what to do.
std::optional<SnareConfig> SnareConfig::preset(std::uint32_t index) {
    switch (index) {
        case 0:
            return tight();
        case 1:
            return loose();
        case 2:
            return hiss();
        case 3:
            return smack();
        default:
            return std::nullopt;
    }
}

// The finer decays are derived from the one decay given: 0.5 yields tonal_decay 0.4, noise_decay
// 0.3 and noise_tail_decay 0.5. The remaining fields take fixed settings.
SnareConfig SnareConfig::create(float frequency, float tonal, float noise, float crack, float decay,
                                float pitch_drop, float volume) {
    return from_values({clamp_unit(frequency), clamp_unit(tonal), clamp_unit(noise), clamp_unit(crack),
                        clamp_unit(decay), clamp_unit(pitch_drop), clamp_unit(volume), 0.8f * decay, 0.091f,
                        0.6f * decay, decay, 0.495f, 0.053f, 0.5f, 0.0f, 0.0f, 0.125f, 0.02f},
                       SnareFilterType::bandpass);
}

// Unlike from_values, this accepts values from outside the 0…1 range: each is clamped, and the
// filter number is capped.
SnareConfig SnareConfig::new_full(const std::array<float, kFieldCount>& values, std::uint8_t filter_type) {
    std::array<float, kFieldCount> clamped{};
    std::transform(values.begin(), values.end(), clamped.begin(), clamp_unit);
    return from_values(clamped, limited_filter_type(filter_type));
}

// This order is the contract with from_values, and through it with the presets and lerp. A new
// field must take the same position in both functions.
std::array<float, SnareConfig::kFieldCount> SnareConfig::values() const {
    return {frequency,
            tonal,
            noise,
            crack,
            decay,
            pitch_drop,
            volume,
            tonal_decay,
            tonal_decay_curve,
            noise_decay,
            noise_tail_decay,
            filter_cutoff,
            filter_resonance,
            xfade,
            phase_mod_amount,
            overdrive,
            amp_decay,
            amp_decay_curve};
}

// Neither clamps nor checks; callers holding outside values go through new_full.
SnareConfig SnareConfig::from_values(const std::array<float, kFieldCount>& v, SnareFilterType type) {
    SnareConfig c;
    c.frequency = v[0];
    c.tonal = v[1];
    c.noise = v[2];
    c.crack = v[3];
    c.decay = v[4];
    c.pitch_drop = v[5];
    c.volume = v[6];
    c.tonal_decay = v[7];
    c.tonal_decay_curve = v[8];
    c.noise_decay = v[9];
    c.noise_tail_decay = v[10];
    c.filter_cutoff = v[11];
    c.filter_resonance = v[12];
    c.xfade = v[13];
    c.phase_mod_amount = v[14];
    c.overdrive = v[15];
    c.amp_decay = v[16];
    c.amp_decay_curve = v[17];
    c.filter_type = type;
    return c;
}

// Every numeric field is mixed by position. A filter type has no halfway point, so the blend takes
// one of the two types according to t.
SnareConfig SnareConfig::lerp(const SnareConfig& a, const SnareConfig& b, float t) {
    const auto from = a.values();
    const auto to = b.values();
    std::array<float, kFieldCount> mixed{};
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        mixed[i] = dsp::lerp_value(from[i], to[i], t);
    }
    return from_values(mixed, dsp::pick_nearer(a.filter_type, b.filter_type, t));
}

SnareParams SnareParams::from_config(const SnareConfig& config, float sample_rate) {
    SnareParams params;
    const auto n = [sample_rate](float value) { return normalized(value, sample_rate); };
    params[SnareParam::frequency] = n(config.frequency);
    params[SnareParam::decay] = n(config.decay);
    params[SnareParam::crack] = n(config.crack);
    params[SnareParam::volume] = n(config.volume);
    params[SnareParam::tonal] = n(config.tonal);
    params[SnareParam::noise] = n(config.noise);
    params[SnareParam::pitch_drop] = n(config.pitch_drop);
    params[SnareParam::tonal_decay] = n(config.tonal_decay);
    params[SnareParam::tonal_decay_curve] = n(config.tonal_decay_curve);
    params[SnareParam::noise_decay] = n(config.noise_decay);
    params[SnareParam::noise_tail_decay] = n(config.noise_tail_decay);
    params[SnareParam::filter_cutoff] = n(config.filter_cutoff);
    params[SnareParam::filter_resonance] = n(config.filter_resonance);
    params[SnareParam::xfade] = n(config.xfade);
    params[SnareParam::phase_mod_amount] = n(config.phase_mod_amount);
    params[SnareParam::overdrive] = n(config.overdrive);
    params[SnareParam::amp_decay] = n(config.amp_decay);
    params[SnareParam::amp_decay_curve] = n(config.amp_decay_curve);
    // The configuration has no tuning field. The centre value 0.5 makes the factor in tick 2^0 =
    // 1, leaving the pitch unshifted.
    params[SnareParam::tuning] = n(0.5f);
    return params;
}

SnareDrum::SnareDrum(const SnareConfig& config, float sample_rate)
    : body_oscillator_(sample_rate, 200.0f),
      noise_oscillator_(sample_rate, 1000.0f),
      crack_oscillator_(sample_rate, 1000.0f),
      drive_(1.0f, 1.0f),
      params_(SnareParams::from_config(config, sample_rate)),
      filter_type_(
          static_cast<std::uint8_t>(limited_filter_type(static_cast<std::uint8_t>(config.filter_type)))),
      sample_rate_(sample_rate),
      noise_filter_(sample_rate, 100.0f + 9900.0f * clamp_unit(config.filter_cutoff),
                    0.5f + 9.5f * clamp_unit(config.filter_resonance)) {
    // Triggers set frequencies, volumes and envelopes but not waveforms, so these choices last for
    // the drum's lifetime.
    body_oscillator_.waveform = dsp::Waveform::Triangle;
    noise_oscillator_.waveform = dsp::Waveform::Noise;
    crack_oscillator_.waveform = dsp::Waveform::Noise;
    update_noise_filter();
}

// Tuning is not part of a configuration and keeps its value. In a hit already sounding, the decays
// follow the new settings, while the pitch sweep's depth and the curve powers wait for the next
// trigger.
void SnareDrum::set_config(const SnareConfig& config) {
    set_frequency(config.frequency);
    set_decay(config.decay);
    set_crack(config.crack);
    set_volume(config.volume);
    set_tonal(config.tonal);
    set_noise(config.noise);
    set_pitch_drop(config.pitch_drop);
    set_tonal_decay(config.tonal_decay);
    set_tonal_decay_curve(config.tonal_decay_curve);
    set_noise_decay(config.noise_decay);
    set_noise_tail_decay(config.noise_tail_decay);
    set_filter_cutoff(config.filter_cutoff);
    set_filter_resonance(config.filter_resonance);
    set_xfade(config.xfade);
    set_phase_mod_amount(config.phase_mod_amount);
    set_overdrive(config.overdrive);
    set_amp_decay(config.amp_decay);
    set_amp_decay_curve(config.amp_decay_curve);
    set_filter_type(static_cast<std::uint8_t>(config.filter_type));
}

void SnareDrum::set_filter_type(std::uint8_t type) {
    filter_type_.store(static_cast<std::uint8_t>(limited_filter_type(type)));
}

// The filter type is a stored number rather than a smoothed value, so its index is answered here
// before the table is asked.
std::optional<float> SnareDrum::parameter(std::size_t index) const {
    if (index == kFilterTypeIndex) {
        return static_cast<float>(filter_type_.load());
    }
    return TableParameters::parameter(index);
}

bool SnareDrum::set_parameter(std::size_t index, float value) {
    if (index == kFilterTypeIndex) {
        // A NaN leaves the type unchanged, yet the call still returns true because the index
        // exists. Other values are limited first: -2 becomes 0, and 300 becomes 255, which
        // set_filter_type lowers to 3.
        if (!std::isnan(value)) {
            set_filter_type(dsp::saturating_cast<std::uint8_t>(std::fmin(std::fmax(value, 0.0f), 255.0f)));
        }
        return true;
    }
    return TableParameters::set_parameter(index, value);
}

// Reads velocity_, so a trigger must store the new velocity first. Crack 0.3 gives 0.084 at
// velocity 0 and 0.12 at velocity 1, so soft hits lose some of their snap.
void SnareDrum::set_oscillator_volumes() {
    body_oscillator_.volume = unit(SnareParam::tonal);
    noise_oscillator_.volume = std::min(0.8f * unit(SnareParam::noise), 1.0f);
    crack_oscillator_.volume = std::min(0.4f * unit(SnareParam::crack) * (0.7f + 0.3f * velocity_), 1.0f);
}

void SnareDrum::update_noise_filter() {
    const float cutoff_setting = unit(SnareParam::filter_cutoff);
    const float resonance_setting = unit(SnareParam::filter_resonance);
    if (cutoff_setting == applied_filter_cutoff_ && resonance_setting == applied_filter_resonance_) {
        return;  // the coefficients (a sine and a square root) only change with their settings
    }
    applied_filter_cutoff_ = cutoff_setting;
    applied_filter_resonance_ = resonance_setting;
    const float cutoff = std::clamp(100.0f + 9900.0f * cutoff_setting, 20.0f, 20000.0f);
    const float quality = std::max(0.5f + 9.5f * resonance_setting, 0.5f);
    noise_filter_.set_params(cutoff, quality);
    const float damping = noise_filter_.damping;
    // Solving F² + 2Fq = 4 for the positive F gives √(q² + 4) − q. With q = 0.5 that is about
    // 1.562, held to 1.546 by the margin. This has to follow every set_params call, since the
    // limit depends on the damping just set.
    const float limit = kStabilityMargin * (std::sqrt(damping * damping + 4.0f) - damping);
    noise_filter_.f_coefficient = std::min(noise_filter_.f_coefficient, limit);
}

void SnareDrum::trigger_with_velocity(double time, float velocity) {
    velocity_ = clamp_unit(velocity);
    active_ = true;
    // Fixed for the whole hit: pitch_drop 0.4 gives 1.6, so the sweep can start at up to 1.6 times
    // the base pitch.
    pitch_drop_multiplier_ = 1.0f + 1.5f * unit(SnareParam::pitch_drop);

    // Squaring keeps soft hits close to the unscaled times: velocity 0.5 brings only a quarter of
    // the full velocity effect.
    const float v2 = velocity_ * velocity_;
    const float c1 = 1.0f - kDecayVelocitySensitivity * v2;
    const float c2 = 1.0f - kPitchDropVelocitySensitivity * v2;
    const float decay = (0.05f + 3.45f * unit(SnareParam::decay)) * c1;
    // The sweep lasts 0.3 × c2 of the decay but never more than a quarter of it. At velocity 0 c2
    // is 1, so the cap applies.
    const float drop = std::min(c2 * 0.3f * decay, 0.25f * decay);
    // Raises a time to the minimum stage; it does not round down.
    const auto floor = [](float seconds) { return std::max(seconds, kMinimumStage); };

    shape(pitch_envelope_, floor(drop), 0.0f, floor(0.1f * drop));

    // Only a starting value: tick sets the frequency again, with tuning and sweep, before the
    // body's first sample.
    body_oscillator_.frequency = 100.0f + 500.0f * unit(SnareParam::frequency);
    // Needed on every hit because the crack level depends on velocity, and tick refreshes the
    // levels only while a parameter moves.
    set_oscillator_volumes();
    // The body and noise sources hold at full level; their own decays come from the body and noise envelopes.
    shape(body_oscillator_.envelope, kMinimumStage, 1.0f, floor(0.4f * decay));
    shape(noise_oscillator_.envelope, kMinimumStage, 1.0f, floor(0.3f * decay));
    // The crack has no outer envelope like the body's and the noise's, so its own one falls to 0.
    shape(crack_oscillator_.envelope, floor(0.2f * decay), 0.0f, floor(0.1f * decay));

    const float body_decay = 3.5f * unit(SnareParam::tonal_decay) * c1;
    shape(body_envelope_, floor(body_decay), 0.0f, floor(0.2f * body_decay));
    // Set after shape, which clears it. A setting of 0.2 gives a power of 2.08.
    body_envelope_.decay_curve = 0.1f + 9.9f * unit(SnareParam::tonal_decay_curve);
    const float noise_decay = 3.5f * unit(SnareParam::noise_decay) * c1;
    shape(noise_envelope_, floor(noise_decay), 0.0f, floor(0.2f * noise_decay));
    const float tail_decay = 3.5f * unit(SnareParam::noise_tail_decay) * c1;
    shape(noise_tail_envelope_, floor(tail_decay), 0.0f, floor(0.3f * tail_decay));
    // This envelope decides when the hit ends, so a short amp_decay cuts off longer body or noise
    // decays. A setting of 0.125 gives 0.5 s before the velocity factor.
    const float amp_decay = 4.0f * unit(SnareParam::amp_decay) * c1;
    shape(amp_envelope_, floor(amp_decay), 0.0f, floor(0.2f * amp_decay));
    amp_envelope_.decay_curve = 0.1f + 9.9f * unit(SnareParam::amp_decay_curve);

    // Striking comes after all stage times and curves are in place, and the shared time keeps the
    // layers aligned.
    for (dsp::Envelope* envelope :
         {&body_oscillator_.envelope, &noise_oscillator_.envelope, &crack_oscillator_.envelope,
          &pitch_envelope_, &noise_tail_envelope_, &body_envelope_, &noise_envelope_, &amp_envelope_}) {
        envelope->strike(time);
    }
    if (unit(SnareParam::phase_mod_amount) > kTransientThreshold) {
        transient_.start(time);
    }
    // The drive keeps its state: a retrigger continues through the same saturation.
    noise_filter_.reset();
}

float SnareDrum::tick(double time) {
    // Smoothing comes before the idle check so that parameters go on gliding between hits.
    const bool moving = smooth(params_.values);
    if (!active_) {
        return 0.0f;
    }
    if (moving) {
        set_oscillator_volumes();
    }

    // The decays follow their parameters while the hit sounds; the curve powers wait for the next trigger.
    const float v2 = velocity_ * velocity_;
    // Uses the velocity stored by the trigger, so the stage times match the trigger's formulas for
    // the same hit.
    const float c1 = 1.0f - kDecayVelocitySensitivity * v2;
    const float c2 = 1.0f - kPitchDropVelocitySensitivity * v2;
    const float decay = (0.05f + 3.45f * unit(SnareParam::decay)) * c1;
    const float drop = std::min(c2 * 0.3f * decay, 0.25f * decay);
    pitch_envelope_.decay = drop;
    pitch_envelope_.release = 0.1f * drop;
    // For the body and noise sources only the release follows the parameter; they hold at full
    // sustain, so their short decay stage has nothing to shape.
    body_oscillator_.envelope.release = 0.4f * decay;
    noise_oscillator_.envelope.release = 0.3f * decay;
    crack_oscillator_.envelope.decay = 0.2f * decay;
    crack_oscillator_.envelope.release = 0.1f * decay;
    const float body_decay = 3.5f * unit(SnareParam::tonal_decay) * c1;
    body_envelope_.decay = body_decay;
    body_envelope_.release = 0.2f * body_decay;
    const float noise_decay = 3.5f * unit(SnareParam::noise_decay) * c1;
    noise_envelope_.decay = noise_decay;
    noise_envelope_.release = 0.2f * noise_decay;
    const float tail_decay = 3.5f * unit(SnareParam::noise_tail_decay) * c1;
    noise_tail_envelope_.decay = tail_decay;
    noise_tail_envelope_.release = 0.3f * tail_decay;
    const float amp_decay = 4.0f * unit(SnareParam::amp_decay) * c1;
    amp_envelope_.decay = amp_decay;
    amp_envelope_.release = 0.2f * amp_decay;

    // Tuning spans one octave either way: 0 halves the pitch, 1 doubles it, and 0.75 multiplies it
    // by about 1.414.
    const float base_pitch =
        (100.0f + 500.0f * unit(SnareParam::frequency)) * std::exp2((unit(SnareParam::tuning) - 0.5f) * 2.0f);
    // With a multiplier of 1.15 a 180 Hz body starts at up to 207 Hz and settles at 180 as the
    // envelope reaches 0.
    float ratio = 1.0f + (pitch_drop_multiplier_ - 1.0f) * pitch_envelope_.get_amplitude(time);
    const float phase_mod = unit(SnareParam::phase_mod_amount);
    if (phase_mod > kTransientThreshold) {
        // Multiplies the sweep instead of replacing it; at amount 0.5 a transient value of 1
        // raises the pitch by half again.
        ratio *= 1.0f + phase_mod * transient_.value(time);
    }
    body_oscillator_.frequency = base_pitch * ratio;

    // Must come before the noise is processed, so that this sample already uses the current cutoff
    // and resonance.
    update_noise_filter();

    // A linear balance: 0 leaves only the body, 1 only the noise, and 0.5 passes half of each. The
    // crack is not affected.
    const float xfade = unit(SnareParam::xfade);
    const float body = body_oscillator_.tick(time) * body_envelope_.get_amplitude(time) * (1.0f - xfade);

    // One pass yields all four outputs, so changing the type during a hit picks another output of
    // the same running filter.
    const dsp::StateVariableOutputs filtered = noise_filter_.process(noise_oscillator_.tick(time));
    float filter_out = filtered.band;
    switch (filter_type()) {
        case SnareFilterType::lowpass:
            filter_out = filtered.low;
            break;
        case SnareFilterType::bandpass:
            filter_out = filtered.band;
            break;
        case SnareFilterType::highpass:
            filter_out = filtered.high;
            break;
        case SnareFilterType::notch:
            filter_out = filtered.notch;
            break;
    }
    // The weights add up to 1, so the level starts no higher than full. The tail keeps up to 0.3
    // of it sounding after a shorter main decay has ended.
    const float noise_level =
        0.7f * noise_envelope_.get_amplitude(time) + 0.3f * noise_tail_envelope_.get_amplitude(time);
    const float noise = filter_out * noise_level * xfade;

    // The crack joins after the filter and the crossfade, but shares the drive and the amplitude
    // envelope with the other layers.
    const float mix = crack_oscillator_.tick(time) + body + noise;
    // Overdrive 0 gives a drive of 1, 0.1 gives 1.9 and 1 gives 10.
    drive_.set_drive(std::clamp(1.0f + 9.0f * unit(SnareParam::overdrive), 1.0f, 10.0f));
    // A non-finite mix clears the drive's state and gives silence for this sample.
    const float driven = drive_.process_sample(mix);

    // Applied after the drive, so volume and fade-out do not change how hard the mix saturates.
    // The square root softens the velocity response: 0.25 still plays at half level.
    const float out =
        amp_envelope_.get_amplitude(time) * driven * std::sqrt(velocity_) * unit(SnareParam::volume);
    // The body and noise sources hold at full level for ever, so the hit is over when its amplitude envelope
    // is: from then on the output is exactly 0 and nothing needs computing until the next trigger.
    if (!amp_envelope_.active) {
        // The sample just computed is still returned; silence starts with the next tick.
        active_ = false;
    }
    return out;
}

}  // namespace velmo::instruments
