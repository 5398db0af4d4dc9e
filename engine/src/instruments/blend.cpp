/*
 * Blends four tom configurations by flattening each into an array, interpolating field by field
 * along x and then y, and rebuilding a configuration from the result.
 */
#include "instruments/blend.h"

namespace velmo::instruments {

SimpleTomConfig blend_corners(const SimpleTomConfig& c0, const SimpleTomConfig& c1, const SimpleTomConfig& c2,
                              const SimpleTomConfig& c3, float x, float y) {
    using dsp::lerp_value;
    const auto v0 = c0.values();
    const auto v1 = c1.values();
    const auto v2 = c2.values();
    const auto v3 = c3.values();
    const float across = dsp::clamp_position(x);
    const float down = dsp::clamp_position(y);
    std::array<float, SimpleTomConfig::kFieldCount> mixed{};
    // Corner values 0.2, 0.6, 0.4 and 0.8 at x 0.5, y 0.25 give 0.4 and 0.6 across, then 0.45
    // down.
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        // The same two-step interpolation as every other configuration, so corners come back exactly.
        mixed[i] = lerp_value(lerp_value(v0[i], v1[i], across), lerp_value(v2[i], v3[i], across), down);
    }
    return SimpleTomConfig::from_values(mixed);
}

SimpleTomConfig blend_corners(const std::array<SimpleTomConfig, 4>& corners, float x, float y) {
    return blend_corners(corners[0], corners[1], corners[2], corners[3], x, y);
}

}  // namespace velmo::instruments
