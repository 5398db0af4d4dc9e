/*
 * Synthesizes a tom hit one sample at a time from a short click, a triangle and a noise exciter,
 * which share a bandpass filter and can then feed a ringing membrane resonator. Settings are
 * stored individually and read afresh by the sample loop, so most changes are heard in the middle
 * of a hit, while the decay time is taken up at the next trigger. A trigger resets the sound
 * sources and filters and restarts the envelope, which controls level and pitch bend together.
 * Once the envelope ends, the voice keeps running on the resonator alone until its level is low
 * enough to go idle.
 */
#include "instruments/tom.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/blendable.h"
#include "dsp/numeric.h"
#include "dsp/smoother.h"

namespace velmo::instruments {
namespace {

// The stick's click, played once per hit from its first sample.
constexpr std::array<float, 64> kClick = {
    0.884058f, 0.942029f, 0.913043f, 0.869565f, 0.833333f, 0.797101f, 0.772947f, 0.748792f,
    0.724638f, 0.695652f, 0.666667f, 0.637681f, 0.619565f, 0.601449f, 0.583333f, 0.565217f,
    0.536232f, 0.507246f, 0.478261f, 0.449275f, 0.42029f,  0.391304f, 0.371981f, 0.352657f,
    0.333333f, 0.304348f, 0.275362f, 0.23913f,  0.202899f, 0.181159f, 0.15942f,  0.137681f,
    0.115942f, 0.101449f, 0.086957f, 0.072464f, 0.057971f, 0.043478f, 0.028986f, 0.014493f,
    0.009662f, 0.004831f, 0.0f,      0.0f,      0.0f,      0.0f,      0.0f,      0.0f,
    0.0f,      0.0f,      0.0f,      0.0f,      0.0f,      0.0f,      0.014493f, 0.0f,
    0.0f,      0.0f,      0.0f,      0.0f,      0.0f,      0.0f,      0.0f,      0.0f,
};

// Settings run from 0 to 100 and are divided by this wherever a share of 0…1 is needed; tuning is
// the exception and is held as 0…1.
constexpr float kScale = 100.0f;
// The resonator's level below which the ring-out counts as silent.
constexpr float kSilentLevel = 1e-4f;
// Above this level the ring-out plays at full level; between it and silence it fades linearly.
constexpr float kFadeLevel = 0.005f;
constexpr float kResonatorGainScale = 0.003f;
// Serves twice: as the filter's gain and as the weight of the click in the filter's input.
constexpr float kBandpassGain = 1.1f;
constexpr float kOutputGain = 0.7f;
// The envelope: a 1 ms rise (curve 0.8) and a fall of `decay` (curve −0.83).
constexpr float kRiseMilliseconds = 1.0f;
constexpr float kRiseCurve = 0.8f;
constexpr float kFallCurve = -0.83f;

// fmax returns the other operand for a NaN, so a NaN would come out as 0 here; callers that want
// to keep the old value must test for it first.
float clamp_setting(float value) {
    return std::fmin(std::fmax(value, 0.0f), kScale);
}

float clamp_unit(float value) {
    return std::fmin(std::fmax(value, 0.0f), 1.0f);
}

// A NaN leaves the previous setting in place. This also protects sync_resonator, whose inequality
// test would be true on every sample if a NaN were stored.
void store_setting(dsp::RelaxedValue<float>& setting, float value) {
    if (!std::isnan(value)) {
        setting.store(clamp_setting(value));
    }
}

std::vector<dsp::MaxCurvePoint> two_point_storage() {
    // Room for the two breakpoints every trigger installs, allocated here so triggers never allocate.
    return {{1.0f, kRiseMilliseconds, kRiseCurve}, {0.0f, 0.0f, kFallCurve}};
}

}  // namespace

// The values follow the field order of values(): tune, bend, tone, color, decay, membrane,
// membrane_q, volume. An unknown index gives no preset rather than a default.
std::optional<TomConfig> TomConfig::preset(std::uint32_t index) {
    switch (index) {
        case 0:
            return TomConfig{60.0f, 70.0f, 50.0f, 0.0f, 20.0f, 0.0f, 50.0f, 100.0f};
        case 1:
            return TomConfig{80.0f, 20.0f, 10.0f, 0.0f, 100.0f, 60.0f, 70.0f, 100.0f};
        case 2:
            return TomConfig{40.0f, 20.0f, 10.0f, 90.0f, 30.0f, 0.0f, 50.0f, 100.0f};
        case 3:
            return TomConfig{60.0f, 30.0f, 100.0f, 50.0f, 90.0f, 40.0f, 80.0f, 100.0f};
        default:
            return std::nullopt;
    }
}

// The order here must match from_values(), because lerp() passes through both and would otherwise
// swap settings.
std::array<float, TomConfig::kFieldCount> TomConfig::values() const {
    return {tune, bend, tone, color, decay, membrane, membrane_q, volume};
}

TomConfig TomConfig::from_values(const std::array<float, kFieldCount>& v) {
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

TomConfig TomConfig::lerp(const TomConfig& a, const TomConfig& b, float t) {
    const auto from = a.values();
    const auto to = b.values();
    std::array<float, kFieldCount> mixed{};
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        mixed[i] = dsp::lerp_value(from[i], to[i], t);
    }
    return from_values(mixed);
}

Tom::Tom(float sample_rate)
    : envelope_(two_point_storage()),
      exciter_(sample_rate),
      bandpass_(sample_rate),
      resonator_(sample_rate),
      applied_membrane_q_(TomConfig{}.membrane_q),
      sample_rate_(sample_rate) {
    const TomConfig defaults;
    tune_.store(defaults.tune);
    bend_.store(defaults.bend);
    tone_.store(defaults.tone);
    color_.store(defaults.color);
    decay_.store(defaults.decay);
    membrane_.store(defaults.membrane);
    membrane_q_.store(defaults.membrane_q);
    volume_.store(defaults.volume);
    tuning_.store(0.5f);
    apply_membrane_q(defaults.membrane_q);
}

// Maps 0…100 to a q scale of 0.005…0.02; a setting of 50 gives 0.005 + 0.015 × 0.5 = 0.0125. The
// setting is remembered so that sync_resonator can tell when the resonator is out of date.
void Tom::apply_membrane_q(float membrane_q) {
    resonator_.set_q_scale(std::clamp(0.005f + 0.015f * membrane_q / kScale, 0.001f, 1.0f));
    resonator_.set_gain_scale(kResonatorGainScale);
    applied_membrane_q_ = membrane_q;
}

// The membrane_q setter only stores a number; the resonator itself is changed here, at the next
// tick, trigger or set_config.
void Tom::sync_resonator() {
    const float wanted = membrane_q_.load();
    if (wanted != applied_membrane_q_) {
        apply_membrane_q(wanted);
    }
}

void Tom::set_config(const TomConfig& config) {
    set_settings(config);
    sync_resonator();
}

// Stores the values one after another, not as a unit, and leaves the resonator to the next sync. A
// NaN field keeps its old setting.
void Tom::set_settings(const TomConfig& config) {
    set_tune(config.tune);
    set_bend(config.bend);
    set_tone(config.tone);
    set_color(config.color);
    set_decay(config.decay);
    set_membrane(config.membrane);
    set_membrane_q(config.membrane_q);
    set_volume(config.volume);
}

TomConfig Tom::config() const {
    return {tune(), bend(), tone(), color(), decay(), membrane(), membrane_q(), volume()};
}

void Tom::set_tune(float value) {
    store_setting(tune_, value);
}
void Tom::set_bend(float value) {
    store_setting(bend_, value);
}
void Tom::set_tone(float value) {
    store_setting(tone_, value);
}
void Tom::set_color(float value) {
    store_setting(color_, value);
}
void Tom::set_decay(float value) {
    store_setting(decay_, value);
}
void Tom::set_membrane(float value) {
    store_setting(membrane_, value);
}
void Tom::set_membrane_q(float value) {
    store_setting(membrane_q_, value);
}
void Tom::set_volume(float value) {
    store_setting(volume_, value);
}
void Tom::set_tuning(float value) {
    if (!std::isnan(value)) {
        tuning_.store(clamp_unit(value));
    }
}

// Inverts the square law that tick uses for pitch, hence the square root. Clamping first keeps the
// root's argument from going negative.
void Tom::set_frequency(float hz) {
    if (std::isnan(hz)) {
        return;
    }
    const float pitch = std::clamp(hz, kLowestPitchHz, kHighestPitchHz);
    set_tune(kScale * std::sqrt((pitch - kLowestPitchHz) / (kHighestPitchHz - kLowestPitchHz)));
}

std::optional<float> Tom::parameter(std::size_t index) const {
    // This order must agree with the case numbers in modulate_parameter, or reading and writing an
    // index would reach different settings.
    const std::array<const dsp::RelaxedValue<float>*, 8> settings = {
        &tune_, &bend_, &tone_, &color_, &decay_, &membrane_, &membrane_q_, &volume_};
    if (index < settings.size()) {
        return settings[index]->load() / kScale;
    }
    if (index == kTuningIndex) {
        return tuning_.load();
    }
    return std::nullopt;
}

void Tom::set_parameter(std::size_t index, float value) {
    if (std::isnan(value)) {
        return;
    }
    if (index == kTuningIndex) {
        set_tuning(value);
    } else if (index < kTuningIndex) {
        // Every setting takes the index's 0…1 value on its 0…100 scale.
        modulate_parameter(index, clamp_unit(value));
    }
}

// Takes 0…1 and stores it on the 0…100 scale, except for tuning. The result says whether the index
// exists, so a NaN on a valid index still returns true although nothing is stored.
bool Tom::modulate_parameter(std::size_t index, float value) {
    if (std::isnan(value)) {
        return index < kParameterCount;
    }
    const float scaled = clamp_setting(value * kScale);
    switch (index) {
        case 0:
            tune_.store(scaled);
            return true;
        case 1:
            bend_.store(scaled);
            return true;
        case 2:
            tone_.store(scaled);
            return true;
        case 3:
            color_.store(scaled);
            return true;
        case 4:
            decay_.store(scaled);
            return true;
        case 5:
            membrane_.store(scaled);
            return true;
        case 6:
            membrane_q_.store(scaled);
            return true;
        case 7:
            volume_.store(scaled);
            return true;
        case 8:
            tuning_.store(clamp_unit(value));
            return true;
        default:
            return false;
    }
}

// Velocity has no effect on the hit. Resetting the resonator cuts off whatever was still ringing
// from the previous one.
void Tom::trigger_with_velocity(double time, float /*velocity*/) {
    active_ = true;
    peaked_ = false;
    ending_ = false;
    click_index_ = 0;
    click_active_ = true;
    exciter_.reset();
    triangle_phase_ = 0.0f;
    bandpass_.reset();
    sync_resonator();
    resonator_.reset();

    // Runs from 0.5 ms at decay 0 to 4000 ms at 100; a decay of 20 gives 0.5 + 3999.5 × 0.2 =
    // 800.4 ms. The points must be replaced before the strike so that this hit uses them.
    const float fall_ms = 0.5f + 3999.5f * decay() / kScale;
    const std::array<dsp::MaxCurvePoint, 2> points = {{
        {1.0f, kRiseMilliseconds, kRiseCurve},
        {0.0f, fall_ms, kFallCurve},
    }};
    envelope_.replace_points(points);
    envelope_.strike(time);
}

float Tom::tick(double time) {
    sync_resonator();
    if (!active_) {
        return 0.0f;
    }

    const float level = envelope_.get_value(time);
    // Remembers that the attack is over, so the low-pitch gate below cannot mute the start of a
    // hit.
    if (level > 0.9f) {
        peaked_ = true;
    }
    const float tune_share = tune() / kScale;
    // The bend follows the envelope, so pitch falls back as the hit fades. With tune 60 the base
    // is 40 + 560 × 0.36 = 241.6 Hz; bend 70 at full level multiplies it by 1 + 1.4² = 2.96, about
    // 715 Hz before tuning.
    const float bend_amount = 2.0f * bend() / kScale * level;
    const float pitch = dsp::tuning_to_multiplier(tuning_.load()) *
                        (40.0f + 560.0f * tune_share * tune_share) * (1.0f + bend_amount * bend_amount);

    if (!envelope_.active) {
        ending_ = true;
    }
    // Both conditions are needed: the resonator may still be quiet early in a hit, and may still
    // ring after the envelope has ended.
    if (ending_ && resonator_.level <= kSilentLevel) {
        active_ = false;
        return 0.0f;
    }

    // Below 40 Hz (only with the tuning turned down) the body would rumble: fade it out below there once
    // the strike has peaked, silent at 20 Hz.
    const float gate = (pitch < 40.0f && peaked_) ? (pitch - 20.0f) / 20.0f : 1.0f;

    float click = 0.0f;
    if (click_active_) {
        click = kClick[click_index_];
        if (++click_index_ >= kClick.size()) {
            click_active_ = false;
        }
    }

    const float audible_pitch = std::max(pitch, 40.0f);
    const float phase = triangle_phase_ - std::floor(triangle_phase_);
    // Rises from −0.5 at phase 0 to 0.5 at phase 0.5, then falls back.
    const float triangle = phase < 0.5f ? 0.5f * (4.0f * phase - 1.0f) : 0.5f * (3.0f - 4.0f * phase);
    triangle_phase_ += audible_pitch / sample_rate_;
    if (triangle_phase_ > 1.0f) {
        triangle_phase_ -= 1.0f;
    }

    const float tone_setting = tone();
    const float color_share = color() / kScale;
    // Color moves an equal-tempered note number from 30 to 50, about 46 Hz to 147 Hz, with note 69
    // at 440 Hz.
    const float noise_note = 440.0f * std::exp2((30.0f + 20.0f * color_share - 69.0f) / 12.0f);
    const float exciter =
        exciter_.tick(audible_pitch, 2.0f * tone_setting / kScale - 1.0f, noise_note, tone_setting);

    // The upper limit keeps the filter below half the sample rate: 22,800 Hz at 48 kHz.
    const float band_frequency = std::min(std::max(audible_pitch, 20.0f), 0.475f * sample_rate_);
    const float band_quality = std::clamp(1.0f + color_share * color_share, 0.1f, 100.0f);
    // Coefficients are recalculated only after a noticeable change, and the values used are
    // recorded for the next comparison.
    if (std::fabs(band_frequency - bandpass_.frequency) >= 0.01f ||
        std::fabs(band_quality - bandpass_.q) >= 0.001f) {
        bandpass_.calculate_coefficients(band_frequency, band_quality, kBandpassGain);
        bandpass_.frequency = band_frequency;
        bandpass_.q = band_quality;
        bandpass_.gain = kBandpassGain;
    }
    const float body = dsp::flush_dust(bandpass_.process(kBandpassGain * click + triangle + exciter));
    const float dry = level * body;

    const float membrane_share = membrane() / kScale;
    float ring = 0.0f;
    if (membrane_share > 0.0f) {
        // During the ring-out the resonator gets silence, so it decays on its own.
        ring = resonator_.process(ending_ ? 0.0f : dry);
    }

    float out = 0.0f;
    if (ending_) {
        // Read after processing, so the level may have dropped below silence since the check
        // above; this sample is then muted. A level of 0.00255 gives a fade of 0.00245 / 0.0049 =
        // 0.5.
        const float resonance = resonator_.level;
        float fade = 1.0f;
        if (resonance <= kSilentLevel) {
            fade = 0.0f;
        } else if (resonance < kFadeLevel) {
            fade = (resonance - kSilentLevel) / (kFadeLevel - kSilentLevel);
        }
        out = membrane_share * ring * fade * kOutputGain;
    } else {
        out = (membrane_share * ring + dry * (1.0f - membrane_share)) * gate * kOutputGain;
    }
    // Volume comes last, so it changes neither the resonator's level nor the length of the
    // ring-out.
    return volume() / kScale * out;
}

}  // namespace velmo::instruments
