/*
 * Renders a percussive sine hit sample by sample and, separately, stores two clamped curve
 * amounts. A start records the hit time and rewinds the carrier; ticks then derive envelope and
 * modulator from the time since that start, while the carrier phase accumulates from call to call.
 * Tick once per output sample: the time shapes the envelope, but the number of calls sets the
 * pitch.
 */
#include "instruments/fm_snap.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace velmo::instruments {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

float clamp_curve(float value, float previous) {
    // Caught first because fmax would turn a NaN into the lower limit.
    if (std::isnan(value)) {
        return previous;
    }
    return std::fmin(std::fmax(value, PhaseModulator::kMinCurve), PhaseModulator::kMaxCurve);
}

}  // namespace

FMSnapSynthesizer::FMSnapSynthesizer(float sample_rate, float attack, float decay, float carrier_frequency,
                                     float modulator_frequency, float modulation_depth)
    : sample_rate_(sample_rate),
      attack_(attack),
      decay_(decay),
      carrier_frequency_(carrier_frequency),
      modulator_frequency_(modulator_frequency),
      modulation_depth_(modulation_depth) {
    // Sample rate and decay are divisors in tick; a zero attack is fine, since from the start time
    // on the attack division is skipped.
    const bool usable = std::isfinite(sample_rate) && sample_rate > 0.0f && std::isfinite(attack) &&
                        attack >= 0.0f && std::isfinite(decay) && decay > 0.0f &&
                        std::isfinite(carrier_frequency) && std::isfinite(modulator_frequency) &&
                        std::isfinite(modulation_depth);
    if (!usable) {
        throw std::invalid_argument(
            "FMSnapSynthesizer needs a positive sample rate and decay, a non-negative attack and finite "
            "frequencies");
    }
}

void FMSnapSynthesizer::start(double time) {
    start_time_ = time;
    phase_ = 0.0f;
    active_ = true;
}

float FMSnapSynthesizer::tick(double time) {
    if (!active_) {
        return 0.0f;
    }
    // Subtracted in double, so late hits keep their timing precision.
    const auto elapsed = static_cast<float>(time - start_time_);
    if (elapsed > attack_ + decay_) {
        active_ = false;
        return 0.0f;
    }
    // One decay after the attack, just before the cut-off, this is e^-1, about 0.37.
    const float envelope =
        elapsed < attack_ ? elapsed / attack_ : std::fmin(1.0f, std::exp(-(elapsed - attack_) / decay_));
    // The modulator follows the time since the hit, so every hit sweeps the same way.
    const float modulator = std::sin(kTwoPi * modulator_frequency_ * elapsed);
    phase_ +=
        (modulator * modulation_depth_ * envelope + carrier_frequency_) * kTwoPi * (1.0f / sample_rate_);
    if (phase_ > kTwoPi) {
        phase_ -= kTwoPi;
    }
    return std::sin(phase_) * envelope;
}

void PhaseModulator::set_curves(float first, float second) {
    first_curve_ = clamp_curve(first, first_curve_);
    second_curve_ = clamp_curve(second, second_curve_);
}

}  // namespace velmo::instruments
