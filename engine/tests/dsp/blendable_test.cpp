// Interpolation between configurations and the blend pad's four-corner blend, on a configuration with
// numeric fields of both widths and two fields that cannot be interpolated.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

#include "dsp/blendable.h"

namespace velmo::dsp {
namespace {

// Checks linear interpolation between two configurations and the bilinear blend of four, using a
// small configuration whose lerp sends its float and double fields through lerp_value and its bool
// and integer through pick_nearer. The four constants are the pad's corners, 0 at (0, 0), 1 at (1,
// 0), 2 at (0, 1) and 3 at (1, 1). A corner's mode is its own index, so a blended mode tells which
// corner was picked. Equality compares every field exactly, so checks that use it leave no room
// for rounding.
struct PadConfig {
    float level = 0.0f;
    float decay = 0.0f;
    double time = 0.0;
    bool flag = false;
    std::uint8_t mode = 0;

    static PadConfig lerp(const PadConfig& a, const PadConfig& b, float t) {
        return {lerp_value(a.level, b.level, t), lerp_value(a.decay, b.decay, t),
                lerp_value(a.time, b.time, t), pick_nearer(a.flag, b.flag, t),
                pick_nearer(a.mode, b.mode, t)};
    }
    bool operator==(const PadConfig&) const = default;
};

static_assert(Blendable<PadConfig>);
static_assert(!Blendable<float>);

const PadConfig kC0{0.1f, 10.0f, 1.0, false, 0};
const PadConfig kC1{0.3f, 20.0f, 2.0, true, 1};
const PadConfig kC2{0.5f, 40.0f, 4.0, false, 2};
const PadConfig kC3{0.9f, 80.0f, 8.0, true, 3};

TEST(Blendable, LerpClampsItsPositionAndHitsTheEndsExactly) {
    const PadConfig a{0.123f, -7.5f, 0.001, false, 4};
    const PadConfig b{0.987f, 31.25f, 1e6, true, 9};
    EXPECT_EQ(PadConfig::lerp(a, b, -3.0f), a);
    EXPECT_EQ(PadConfig::lerp(a, b, 0.0f), a);
    EXPECT_EQ(PadConfig::lerp(a, b, 1.0f), b);
    EXPECT_EQ(PadConfig::lerp(a, b, 7.0f), b);
    EXPECT_EQ(PadConfig::lerp(a, b, std::numeric_limits<float>::quiet_NaN()), a) << "NaN counts as 0";

    const auto middle = PadConfig::lerp(a, b, 0.5f);
    EXPECT_FLOAT_EQ(middle.level, (a.level + b.level) / 2.0f);
    EXPECT_FLOAT_EQ(middle.decay, (a.decay + b.decay) / 2.0f);
    EXPECT_DOUBLE_EQ(middle.time, (a.time + b.time) / 2.0);
    EXPECT_EQ(middle.flag, b.flag) << "the midpoint counts towards b";
    EXPECT_EQ(middle.mode, b.mode);

    // At 0.25 the position is nearer a, so mode stays 4, while level becomes 0.75 * 0.123 + 0.25 *
    // 0.987 = 0.339.
    const auto early = PadConfig::lerp(a, b, 0.25f);
    EXPECT_FLOAT_EQ(early.level, 0.75f * a.level + 0.25f * b.level);
    EXPECT_EQ(early.mode, a.mode);
}

TEST(Blendable, CornersSitWhereThePadPutsThem) {
    struct Case {
        float x, y;
        const PadConfig& corner;
    };
    // The last three cases lie outside the pad. Each coordinate is clamped on its own: (2, -1)
    // becomes (1, 0), which is corner 1.
    const Case cases[] = {
        {0.0f, 0.0f, kC0},  {1.0f, 0.0f, kC1},  {0.0f, 1.0f, kC2}, {1.0f, 1.0f, kC3},
        {2.0f, -1.0f, kC1}, {-5.0f, 9.0f, kC2}, {1e9f, 1e9f, kC3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(blend_corners(kC0, kC1, kC2, kC3, c.x, c.y), c.corner);
    }
}

TEST(Blendable, CentreIsTheMeanOfTheCornersWithFlagsFromTheLastCorner) {
    const auto centre = blend_corners(kC0, kC1, kC2, kC3, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(centre.level, (kC0.level + kC1.level + kC2.level + kC3.level) / 4.0f);
    EXPECT_FLOAT_EQ(centre.decay, (kC0.decay + kC1.decay + kC2.decay + kC3.decay) / 4.0f);
    EXPECT_DOUBLE_EQ(centre.time, (kC0.time + kC1.time + kC2.time + kC3.time) / 4.0);
    EXPECT_EQ(centre.flag, kC3.flag);
    EXPECT_EQ(centre.mode, kC3.mode);
}

TEST(Blendable, NonNumericFieldsComeFromTheNearestCorner) {
    struct Case {
        float x, y;
        std::uint8_t mode;
    };
    // Each axis picks its side separately and 0.5 goes to the far one: (0.49, 0.5) gives x = 0 and
    // y = 1, corner 2, while (0.5, 0.49) gives corner 1.
    const Case cases[] = {
        {0.2f, 0.3f, 0}, {0.7f, 0.1f, 1}, {0.49f, 0.5f, 2}, {0.5f, 0.49f, 1}, {0.8f, 0.9f, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blend_corners(kC0, kC1, kC2, kC3, c.x, c.y).mode, c.mode)
            << "(" << c.x << ", " << c.y << ")";
    }
}

TEST(Blendable, BilinearAlongBothAxes) {
    const std::array<PadConfig, 4> corners{kC0, kC1, kC2, kC3};
    for (const float x : {0.0f, 0.25f, 0.6f, 1.0f}) {
        for (const float y : {0.0f, 0.4f, 0.75f, 1.0f}) {
            const auto blended = blend_corners(corners, x, y);
            // The expected value blends along x at y = 0 and y = 1, then along y between them. At
            // (0.25, 0.4) the two edges give 12.5 and 50, so decay is 12.5 * 0.6 + 50 * 0.4 =
            // 27.5.
            const float top = kC0.decay * (1 - x) + kC1.decay * x;
            const float bottom = kC2.decay * (1 - x) + kC3.decay * x;
            EXPECT_NEAR(blended.decay, top * (1 - y) + bottom * y, 1e-4f) << x << ", " << y;
            EXPECT_EQ(blended, blend_corners(kC0, kC1, kC2, kC3, x, y));
        }
    }
}

}  // namespace
}  // namespace velmo::dsp
