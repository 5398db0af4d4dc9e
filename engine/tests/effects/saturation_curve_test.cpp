// The saturation curve's block pass: the four-wide and the eight-wide (AVX2) passes give the same bits as
// the one-sample curve on every lane, for each side's own settings, over the span the oversampled signal
// lives in, past the arctangent's fold points and at the float range's ends, for block lengths that do and
// do not fill the wide vectors.

#include "effects/saturation_curve.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "effects/saturation.h"
#include "support/signals.h"

namespace velmo::effects {
namespace {

using dsp::Lanes;

// Noise at several levels, the arctangent's fold points (tan π/8, tan 3π/8 after the gain) and the ends of
// the float range, on every lane position.
std::vector<Lanes> probe_samples() {
    std::vector<float> values = test::white_noise(4000, 9, 3.0f);
    for (const float x : test::white_noise(1000, 10, 0.02f)) {
        values.push_back(x);
    }
    for (const float x : {0.0f, -0.0f, 0.41421356f, 2.4142136f, 1.0f, 1e-30f, 1e30f, 3.4e38f,
                          std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min()}) {
        for (const float scale : {1.0f, 0.125f, 1.0f / 8.2f}) {
            values.push_back(x * scale);
            values.push_back(std::nextafter(x * scale, 10.0f));
            values.push_back(-x * scale);
        }
    }
    std::vector<Lanes> samples;
    for (std::size_t i = 0; i + 3 < values.size(); i += 3) {
        samples.push_back(Lanes{values[i], values[i + 1], values[i + 2], values[i + 3]});
    }
    return samples;
}

bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

TEST(SaturationCurveTest, BlockPassesEqualTheOneSampleCurveOnEveryLaneBitForBit) {
    const std::vector<Lanes> probe = probe_samples();
    const PairCurve pair(0.3f, 0.4f, 1.0f, 0.9f);
    using Pass = void (*)(const PairCurve&, Lanes*, std::size_t) noexcept;
    std::vector<std::pair<const char*, Pass>> passes = {{"four-wide", shape_block_sse},
                                                        {"dispatched", shape_block}};
    if (dsp::avx2_available()) {
        passes.emplace_back("eight-wide", shape_block_avx2);
    }
    for (const auto& [name, pass] : passes) {
        // Odd lengths leave a last four-wide vector after the eight-wide ones.
        for (const std::size_t count : {probe.size(), probe.size() - 1, std::size_t{1}, std::size_t{0}}) {
            std::vector<Lanes> shaped(probe.begin(), probe.begin() + static_cast<std::ptrdiff_t>(count));
            pass(pair, shaped.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                for (int lane = 0; lane < 4; ++lane) {
                    const bool left = lane < 2;
                    const float expected = shape(probe[i][lane], left ? 0.3f : 1.0f, left ? 0.4f : 0.9f);
                    ASSERT_TRUE(same_bits(shaped[i][lane], expected) ||
                                (std::isnan(shaped[i][lane]) && std::isnan(expected)))
                        << name << " sample " << i << " lane " << lane << " input " << probe[i][lane] << ": "
                        << shaped[i][lane] << " against " << expected;
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmo::effects
