#pragma once

// The engine's stereo sample pair, passed between every stereo stage (sources, track sums, mixer outputs).

#include <cmath>
#include <numbers>

namespace velmo::dsp {

struct StereoFrame {
    float left = 0.0f;
    float right = 0.0f;

    // Equal-power pan of a mono sample: pan 0 is hard left, 1 hard right, 0.5 gives both sides
    // mono × 0.70710677. Pans outside 0…1 are clamped; a NaN pan counts as the centre so it cannot silence
    // or poison the mix.
    static StereoFrame panned(float mono, float pan) {
        const float position = std::isnan(pan) ? 0.5f : std::fmin(std::fmax(pan, 0.0f), 1.0f);
        const float theta = position * (std::numbers::pi_v<float> / 2.0f);  // × π/2
        return {mono * std::cos(theta), mono * std::sin(theta)};
    }
};

}  // namespace velmo::dsp
