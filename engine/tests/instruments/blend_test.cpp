// The four-corner blend: the corners give back their configurations exactly (and a voice blended to a corner
// sounds exactly like that preset), the centre is the mean, and flags come from the nearest corner.

#include "instruments/blend.h"

#include <gtest/gtest.h>

#include <array>

#include "drum_measure.h"
#include "instruments/hihat.h"
#include "instruments/kick.h"
#include "instruments/simple_tom.h"
#include "instruments/snare.h"
#include "instruments/tom.h"

namespace velmo::instruments {
namespace {

// Checks how `blend_corners` mixes four configurations at a point (x, y), first on the config
// values and then on the sound. The helpers take an array of four corners and are templates, so
// the same checks run over several drum config types. Numeric fields must follow bilinear weights,
// while flags and modes, which cannot be averaged, must be taken whole from one corner. The last
// test passes blended configs to voices and compares their output sample for sample.
template <class Config>
std::array<Config, 4> corners_of(std::optional<Config> (*preset)(std::uint32_t)) {
    // The optionals are dereferenced unchecked, so a config type used here must have presets 0 to
    // 3.
    return {*preset(0), *preset(1), *preset(2), *preset(3)};
}

// The order is fixed by the blend: index = x + 2y, so corner 1 lies at x = 1 and corner 2 at y =
// 1. Swapping the middle two would pair presets with the wrong positions.
const std::array<std::pair<float, float>, 4> kCornerPositions = {
    {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}};

template <class Config>
void expect_corners_exact(const std::array<Config, 4>& corners) {
    for (std::size_t i = 0; i < 4; ++i) {
        const auto [x, y] = kCornerPositions[i];
        // Equality is exact because at a corner one weight is 1 and the others are 0, so no
        // rounding is excused.
        EXPECT_EQ(blend_corners(corners, x, y), corners[i]) << "corner " << i;
    }
    // Positions are clamped on each axis separately: (1.7, −0.2) becomes (1, 0), and (−5, 9)
    // becomes (0, 1), which is corner 2.
    EXPECT_EQ(blend_corners(corners, 1.7f, -0.2f), blend_corners(corners, 1.0f, 0.0f));
    EXPECT_EQ(blend_corners(corners, -5.0f, 9.0f), corners[2]);
}

template <class Config>
void expect_centre_is_mean(const std::array<Config, 4>& corners) {
    // At (0.5, 0.5) each corner weighs 0.25, so each value must be the plain mean, up to float
    // rounding.
    const auto centre = blend_corners(corners, 0.5f, 0.5f).values();
    for (std::size_t f = 0; f < centre.size(); ++f) {
        float mean = 0.0f;
        for (const Config& corner : corners) {
            mean += corner.values()[f];
        }
        EXPECT_NEAR(centre[f], mean / 4.0f, 1e-6f) << "field " << f;
    }
}

TEST(Blend, CornersReproduceThePresetsExactly) {
    expect_corners_exact(corners_of(&instruments::KickConfig::preset));
    expect_corners_exact(corners_of(&instruments::SnareConfig::preset));
    expect_corners_exact(corners_of(&instruments::HiHatConfig::preset));
    expect_corners_exact(corners_of(&instruments::TomConfig::preset));
    // These tunings are picked by name instead of by preset index. Their order does not matter to
    // the check, since results are compared with the same array.
    expect_corners_exact(std::array<instruments::SimpleTomConfig, 4>{
        instruments::SimpleTomConfig::mid_tom(), instruments::SimpleTomConfig::low_tom(),
        instruments::SimpleTomConfig::high_tom(), instruments::SimpleTomConfig::floor_tom()});
}

TEST(Blend, CentreIsTheMeanOfTheCorners) {
    expect_centre_is_mean(corners_of(&instruments::KickConfig::preset));
    expect_centre_is_mean(corners_of(&instruments::SnareConfig::preset));
    expect_centre_is_mean(corners_of(&instruments::TomConfig::preset));
    expect_centre_is_mean(std::array<instruments::SimpleTomConfig, 4>{
        instruments::SimpleTomConfig::mid_tom(), instruments::SimpleTomConfig::low_tom(),
        instruments::SimpleTomConfig::high_tom(), instruments::SimpleTomConfig::floor_tom()});
    // The hats are checked on two named fields: pitch averages to 2.34 / 4 = 0.585 and decay to
    // 0.45 / 4 = 0.1125.
    const auto hats = corners_of(&instruments::HiHatConfig::preset);
    const auto centre = blend_corners(hats, 0.5f, 0.5f);
    EXPECT_NEAR(centre.pitch, (0.76f + 0.76f + 0.41f + 0.41f) / 4.0f, 1e-6f);
    EXPECT_NEAR(centre.decay, (0.05f + 0.3f + 0.05f + 0.05f) / 4.0f, 1e-6f);
}

// Bilinear at any point: c0 (1 − x)(1 − y) + c1 x (1 − y) + c2 (1 − x) y + c3 x y.
TEST(Blend, AnyPointIsBilinear) {
    const auto kicks = corners_of(&instruments::KickConfig::preset);
    // An off-centre point gives four different weights, 0.14, 0.06, 0.56 and 0.24, so mixed-up
    // corners or axes change the result.
    const float x = 0.3f;
    const float y = 0.8f;
    const auto blended = blend_corners(kicks, x, y).values();
    for (std::size_t f = 0; f < blended.size(); ++f) {
        const float expected = kicks[0].values()[f] * (1 - x) * (1 - y) + kicks[1].values()[f] * x * (1 - y) +
                               kicks[2].values()[f] * (1 - x) * y + kicks[3].values()[f] * x * y;
        EXPECT_NEAR(blended[f], expected, 1e-6f) << f;
    }
}

// Flags and modes come from the nearest corner; exactly 0.5 counts towards the corner at 1.
TEST(Blend, FlagsComeFromTheNearestCorner) {
    // The first flag is set where x = 1 and the second where y = 1, so the pair read back tells
    // which corner was chosen.
    std::array<instruments::HiHatConfig, 4> hats{};
    hats[0] = instruments::HiHatConfig::create(0, 0, 0, 0, false, false);
    hats[1] = instruments::HiHatConfig::create(0, 0, 0, 0, true, false);
    hats[2] = instruments::HiHatConfig::create(0, 0, 0, 0, false, true);
    hats[3] = instruments::HiHatConfig::create(0, 0, 0, 0, true, true);
    const auto flags = [&](float x, float y) {
        const auto c = blend_corners(hats, x, y);
        return std::pair{c.pink_noise, c.second_stage};
    };
    // Each axis is decided alone, with 0.5 counting as 1. The centre therefore goes to corner 3,
    // while 0.49 on both axes still gives corner 0.
    EXPECT_EQ(flags(0.5f, 0.5f), std::pair(true, true));      // corner 3
    EXPECT_EQ(flags(0.25f, 0.75f), std::pair(false, true));   // corner 2
    EXPECT_EQ(flags(0.75f, 0.25f), std::pair(true, false));   // corner 1
    EXPECT_EQ(flags(0.49f, 0.49f), std::pair(false, false));  // corner 0

    std::array<instruments::SnareConfig, 4> snares = corners_of(&instruments::SnareConfig::preset);
    for (std::size_t i = 0; i < 4; ++i) {
        // Overwrites the presets' own filter types so that each corner has a different one and the
        // result identifies its source. Averaging the four numbers would give 1.5, which is no
        // type at all.
        snares[i].filter_type = static_cast<instruments::SnareFilterType>(i);
    }
    EXPECT_EQ(blend_corners(snares, 0.5f, 0.5f).filter_type, instruments::SnareFilterType::notch);
    EXPECT_EQ(blend_corners(snares, 0.25f, 0.75f).filter_type, instruments::SnareFilterType::highpass);
}

// A voice that starts on one configuration and is blended to a corner (then snapped) sounds exactly like a
// voice built on that corner's preset.
template <class Voice, class Config>
void expect_blended_voice_matches(const std::array<Config, 4>& corners) {
    for (std::size_t i = 0; i < 4; ++i) {
        const auto [x, y] = kCornerPositions[i];
        Voice reference(corners[i], 44100.0f);
        // Starts on the next preset, wrapping from 3 to 0, so the blended config has to replace
        // settings that differ from the expected ones.
        Voice blended(corners[(i + 1) % 4], 44100.0f);
        blended.set_config(blend_corners(corners, x, y));
        // `set_config` only moves the targets in voices that glide; without the snap the first
        // samples would still carry the old preset.
        blended.snap_params();
        // Both voices are new and get the same hit, so anything left over from the starting preset
        // shows up as a differing sample.
        EXPECT_EQ(test::hit(blended, 6000, 0.9f), test::hit(reference, 6000, 0.9f)) << i;
    }
}

TEST(Blend, VoicesBlendedToACornerSoundLikeItsPreset) {
    expect_blended_voice_matches<instruments::KickDrum>(corners_of(&instruments::KickConfig::preset));
    expect_blended_voice_matches<instruments::SnareDrum>(corners_of(&instruments::SnareConfig::preset));
    expect_blended_voice_matches<instruments::HiHat>(corners_of(&instruments::HiHatConfig::preset));
    const auto toms = corners_of(&instruments::TomConfig::preset);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto [x, y] = kCornerPositions[i];
        // Tom is built from the rate alone and configured afterwards, which does not fit the
        // constructor call in the template. No snap is made here, so the match also relies on
        // `set_config` taking full effect before the hit.
        instruments::Tom reference(44100.0f);
        reference.set_config(toms[i]);
        instruments::Tom blended(44100.0f);
        blended.set_config(toms[(i + 1) % 4]);
        blended.set_config(blend_corners(toms, x, y));
        EXPECT_EQ(test::hit(blended, 6000), test::hit(reference, 6000)) << i;
    }
}

}  // namespace
}  // namespace velmo::instruments
