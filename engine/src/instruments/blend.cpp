#include "instruments/blend.h"

namespace velmo::instruments::blend {

tom::TomConfig blend_corners(const tom::TomConfig& c0, const tom::TomConfig& c1, const tom::TomConfig& c2,
                             const tom::TomConfig& c3, float x, float y) {
    using utils::blendable::lerp_value;
    const auto v0 = c0.values();
    const auto v1 = c1.values();
    const auto v2 = c2.values();
    const auto v3 = c3.values();
    const float across = utils::blendable::clamp_position(x);
    const float down = utils::blendable::clamp_position(y);
    std::array<float, tom::TomConfig::kFieldCount> mixed{};
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        // The same two-step interpolation as every other configuration, so corners come back exactly.
        mixed[i] = lerp_value(lerp_value(v0[i], v1[i], across), lerp_value(v2[i], v3[i], across), down);
    }
    return tom::TomConfig::from_values(mixed);
}

tom::TomConfig blend_corners(const std::array<tom::TomConfig, 4>& corners, float x, float y) {
    return blend_corners(corners[0], corners[1], corners[2], corners[3], x, y);
}

}  // namespace velmo::instruments::blend
