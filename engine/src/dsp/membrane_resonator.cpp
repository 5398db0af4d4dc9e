/*
 * Feeds each input sample to five band-pass filters side by side and limits their sum with tanh.
 * The raw mode parameters are kept apart from the values applied to the filters: each setter
 * stores its part and runs update_coefficients, which combines them with the scales and retunes
 * the modes that moved far enough.
 */
#include "dsp/membrane_resonator.h"

#include <cmath>

namespace velmo::dsp {
namespace {

// A mode output this small is only decaying numerical residue; it is left out of the sum.
constexpr float kResidue = 1e-15f;

}  // namespace

MembraneResonator::MembraneResonator(float sample_rate) : MembraneResonator(kDefaultModes, sample_rate) {}

MembraneResonator::MembraneResonator(const ModeSet& params, float sample_rate)
    : modes{BiquadBandpass(sample_rate), BiquadBandpass(sample_rate), BiquadBandpass(sample_rate),
            BiquadBandpass(sample_rate), BiquadBandpass(sample_rate)},
      mode_params(params) {
    update_coefficients();
}

void MembraneResonator::set_filter_params(const ModeSet& params) {
    mode_params = params;
    update_coefficients();
}

void MembraneResonator::set_q_scale(float scale) {
    q_scale = detail::clamp_or_zero(scale, 0.001f, 1.0f);
    update_coefficients();
}

void MembraneResonator::set_gain_scale(float scale) {
    gain_scale = detail::clamp_or_zero(scale, 0.0001f, 0.1f);
    update_coefficients();
}

void MembraneResonator::update_coefficients() {
    for (std::size_t i = 0; i < modes.size(); ++i) {
        auto& mode = modes[i];
        const ModeParams& raw = mode_params[i];
        const float f = raw.frequency;
        // With the default scales the first default mode gets q 376 × 0.01 = 3.76 and gain 275 ×
        // 0.0031 = 0.8525.
        const float quality = detail::clamp_or_zero(raw.q * q_scale, 0.1f, 100.0f);
        const float g = raw.gain * gain_scale;
        // Compares with the values last applied, not last requested, so a slow glide still adds
        // up: at 0.004 Hz per call, the third call retunes.
        if (std::fabs(mode.frequency - f) >= 0.01f || std::fabs(mode.q - quality) >= 0.001f ||
            std::fabs(mode.gain - g) >= 0.001f) {
            mode.frequency = f;
            mode.q = quality;
            mode.gain = g;
            mode.calculate_coefficients(f, quality, g);
        }
    }
}

float MembraneResonator::process(float x) {
    // A NaN or infinite sample would stay in the state for ever: it counts as silence.
    x = dsp::finite_or_zero(x);
    float sum = 0.0f;
    for (auto& mode : modes) {
        const float y = mode.process(x);
        if (std::fabs(y) >= kResidue) {
            sum += y;
        }
    }
    const float y = std::tanh(sum);
    // Has a time constant of about 1000 samples, so the zero crossings of the wave barely move it.
    level = 0.999f * level + 0.001f * std::fabs(y);
    return y;
}

void MembraneResonator::reset() {
    for (auto& mode : modes) {
        mode.reset();
    }
    level = 0.0f;
}

}  // namespace velmo::dsp
