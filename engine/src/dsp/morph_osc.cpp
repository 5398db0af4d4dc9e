/*
 * Builds each sample from sines, a triangle and two kinds of noise, then crossfades them by morph.
 * The noise is hashed from the sample counter, so reset restarts the noise sequence along with the
 * phases. The tones read their phase before it advances and so start at phase 0, while the held
 * noise reads its phase afterwards.
 */
#include "dsp/morph_osc.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "dsp/numeric.h"
#include "dsp/sip_hash.h"

namespace velmo::dsp {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Fixed second tone of the ring component.
constexpr float kRingFrequency = 190.0f;
// Offsets the sample-and-hold draws from the white-noise draws of the same sample.
constexpr std::uint64_t kHoldNoiseSeedOffset = 305'419'897;

float wrapped_once(float phase) {
    return phase >= 1.0f ? phase - 1.0f : phase;
}

float clamp01(float value) {
    return std::fmin(std::fmax(value, 0.0f), 1.0f);
}

}  // namespace

MorphOsc::MorphOsc(float rate) : sample_rate(rate) {
    if (!std::isfinite(rate) || rate <= 0.0f) {
        throw std::invalid_argument("MorphOsc needs a finite, positive sample rate");
    }
}

void MorphOsc::reset() {
    counter = 0;
    phases = {};
    noise_prev = 0.0f;
    noise_next = 0.0f;
    sine_phase = 0.0f;
}

float MorphOsc::tick(float frequency, float morph, float note, float sine_gate) {
    frequency = dsp::finite_or_zero(frequency);
    morph = dsp::finite_or_zero(morph);
    note = dsp::finite_or_zero(note);
    sine_gate = dsp::finite_or_zero(sine_gate);

    const std::uint64_t sample = counter;
    ++counter;

    // Note 69 gives 440 draws per second, note 81 gives 880.
    const float noise_rate = 440.0f * std::exp2((note - 69.0f) / 12.0f);
    const std::array<float, 4> old_phases = phases;
    const std::array<float, 4> increments{frequency / sample_rate, frequency / sample_rate,
                                          kRingFrequency / sample_rate, noise_rate / sample_rate};
    for (std::size_t i = 0; i < phases.size(); ++i) {
        phases[i] = wrapped_once(old_phases[i] + increments[i]);
    }

    // The held noise draws a new value each time the noise phase wraps: noise_rate times per second.
    if (phases[3] < old_phases[3]) {
        // The old target becomes the new start, so the ramp goes on without a jump when the phase
        // falls back towards 0.
        noise_prev = noise_next;
        noise_next = to_bipolar(hash_u64(sample + kHoldNoiseSeedOffset));
    }

    const float sine = sine_gate < 99.0f ? 0.2f * std::sin(kTwoPi * sine_phase) : 0.0f;
    sine_phase = wrapped_once(sine_phase + frequency / sample_rate);

    const float white = to_bipolar(hash_u64(sample + 1));
    // A ramp from 0 to 0.5 at noise phase 0.25 gives 0.125. Both ends are 0 after reset, so the
    // white part is alone until the first wrap.
    const float smoothed_noise = 0.4f * (noise_prev + phases[3] * (noise_next - noise_prev) + 0.2f * white);

    const float u = old_phases[1] - std::floor(old_phases[1]);
    const float triangle = u < 0.5f ? 4.0f * u - 1.0f : 3.0f - 4.0f * u;
    const float ring = 0.25f * std::sin(kTwoPi * old_phases[0]) * std::sin(kTwoPi * old_phases[2]);

    // The three weights sum to 1: morph −0.25 mixes 0.25 of the ring with 0.75 of the middle
    // timbre. Values beyond ±1 act like ±1.
    return ring * clamp01(-morph) + clamp01(1.0f - std::fabs(morph)) * (smoothed_noise + 0.5f * triangle) +
           clamp01(morph) * (smoothed_noise + sine);
}

}  // namespace velmo::dsp
