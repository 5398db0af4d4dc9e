// The parameter scheme the kick, snare and tom share: setters clamp and ignore NaN, tiny changes are no
// changes, a new configuration glides and settles exactly within the smoothing time, modulation maps −1…1
// onto the range, and lerp takes enumerations from the nearer side.

#include <gtest/gtest.h>

#include <cmath>

#include "instruments/kick.h"
#include "instruments/simple_tom.h"
#include "instruments/snare.h"

namespace velmo::instruments {
namespace {

constexpr float kRate = 44100.0f;

// The order of the inputs matters. Each call starts from the target the previous one left, so
// infinity has to lift it from 0 to 1 and cannot pass on a stale value. The reads use target(),
// which shows the new value without a tick.
TEST(DrumParams, SettersClampAndIgnoreNaN) {
    instruments::KickDrum kick(kRate);
    kick.set_punch(1.5f);
    EXPECT_EQ(kick.params()[instruments::KickParam::punch].target(), 1.0f);
    kick.set_punch(-0.2f);
    EXPECT_EQ(kick.params()[instruments::KickParam::punch].target(), 0.0f);
    kick.set_punch(INFINITY);
    EXPECT_EQ(kick.params()[instruments::KickParam::punch].target(), 1.0f);
    // NaN comes while the target is 1, so a clamp that turned NaN into the lower bound would show
    // up here as 0.
    kick.set_punch(NAN);
    EXPECT_EQ(kick.params()[instruments::KickParam::punch].target(), 1.0f);
    instruments::SnareDrum snare(kRate);
    snare.set_xfade(-INFINITY);
    EXPECT_EQ(snare.params()[instruments::SnareParam::xfade].target(), 0.0f);
}

TEST(DrumParams, ATinyChangeLeavesTheParameterSettled) {
    instruments::KickDrum kick(kRate);
    const float before = kick.params()[instruments::KickParam::volume].target();
    // No tick runs between the setter and the checks, so settled() holds only if the setter
    // started no glide.
    kick.set_volume(before + 5e-9f);
    EXPECT_TRUE(kick.params()[instruments::KickParam::volume].settled());
    EXPECT_EQ(kick.params()[instruments::KickParam::volume].target(), before);
}

// 15 ms × ln(1 / 1e-4) ≈ 0.14 s after a new configuration every parameter sits exactly on its target.
TEST(DrumParams, NewConfigurationGlidesAndSettlesExactly) {
    instruments::KickDrum kick(kRate);
    // The bounds below need two things: the voice must start at the frequency of tight(), and
    // loose() must have a higher one. Otherwise a single tick could not land strictly between
    // them.
    const instruments::KickConfig target = instruments::KickConfig::loose();
    kick.set_config(target);
    EXPECT_FALSE(kick.params()[instruments::KickParam::frequency].settled());
    kick.tick(0.0);
    EXPECT_GT(kick.params()[instruments::KickParam::frequency].current(),
              instruments::KickConfig::tight().frequency);
    EXPECT_LT(kick.params()[instruments::KickParam::frequency].current(), target.frequency);
    // Sample 0 was already ticked above, so the loop starts at 1. It runs to about sample 6615
    // (0.15 s), while the glide needs about 6093 samples (0.138 s), which leaves a margin of
    // roughly 500.
    for (int i = 1; i < static_cast<int>(0.15 * kRate); ++i) {
        kick.tick(i / static_cast<double>(kRate));
    }
    const auto values = target.values();
    // Slot i is compared with values[i], so values() has to list the fields in the order of
    // KickParam. The comparison is exact: a smoother that only crept towards its target would
    // fail.
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(kick.params().values[i].settled()) << i;
        EXPECT_EQ(kick.params().values[i].current(), values[i]) << i;
    }
    EXPECT_EQ(kick.params()[instruments::KickParam::tuning].current(), 0.5f);  // not part of a configuration
}

TEST(DrumParams, SnapJumpsToTheTargets) {
    instruments::SnareDrum snare(kRate);
    snare.set_config(instruments::SnareConfig::hiss());
    // No tick follows, so current() can equal the configured values only because the snap itself
    // moved them there.
    snare.snap_params();
    const auto values = instruments::SnareConfig::hiss();
    EXPECT_TRUE(snare.params()[instruments::SnareParam::overdrive].settled());
    EXPECT_EQ(snare.params()[instruments::SnareParam::overdrive].current(), values.overdrive);
    EXPECT_EQ(snare.params()[instruments::SnareParam::tonal_decay].current(), values.tonal_decay);
}

// The mapping is (v + 1) / 2, limited to 0…1: 0 gives 0.5, −1 gives 0, 0.5 gives 0.75, and 7 ends
// at 1.
TEST(DrumParams, ModulationMapsBipolarOntoTheRange) {
    instruments::KickDrum kick(kRate);
    EXPECT_TRUE(kick.apply_modulation("tuning", 0.0f).ok());
    EXPECT_EQ(kick.params()[instruments::KickParam::tuning].target(), 0.5f);
    EXPECT_TRUE(kick.apply_modulation("sub", -1.0f).ok());
    EXPECT_EQ(kick.params()[instruments::KickParam::sub].target(), 0.0f);
    EXPECT_TRUE(kick.apply_modulation("sub", 7.0f).ok());
    EXPECT_EQ(kick.params()[instruments::KickParam::sub].target(), 1.0f);
    EXPECT_TRUE(kick.apply_modulation("sub", 0.5f).ok());
    EXPECT_EQ(kick.params()[instruments::KickParam::sub].target(), 0.75f);
    const auto range = kick.parameter_range("overdrive");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->min, 0.0f);
    EXPECT_EQ(range->max, 1.0f);
    const auto failure = kick.apply_modulation("wobble", 0.3f);
    EXPECT_FALSE(failure.ok());
    EXPECT_EQ(failure.error(), "Unknown parameter: wobble");
    EXPECT_FALSE(kick.parameter_range("wobble"));
}

TEST(DrumParams, LerpTakesEnumerationsFromTheNearerSide) {
    instruments::SnareConfig a = instruments::SnareConfig::tight();
    instruments::SnareConfig b = instruments::SnareConfig::loose();
    a.filter_type = instruments::SnareFilterType::lowpass;
    b.filter_type = instruments::SnareFilterType::notch;
    EXPECT_EQ(instruments::SnareConfig::lerp(a, b, 0.5f).filter_type, instruments::SnareFilterType::notch);
    EXPECT_EQ(instruments::SnareConfig::lerp(a, b, 0.49f).filter_type, instruments::SnareFilterType::lowpass);
    // Positions outside 0…1 give the end configuration itself. These comparisons cover the whole
    // configuration, so the filter type must come from that end too.
    EXPECT_EQ(instruments::SnareConfig::lerp(a, b, 2.0f), b);
    EXPECT_EQ(instruments::SnareConfig::lerp(a, b, -3.0f), a);
    EXPECT_NEAR(instruments::SnareConfig::lerp(a, b, 0.25f).decay, 0.75f * a.decay + 0.25f * b.decay, 1e-7f);
    EXPECT_EQ(instruments::KickConfig::lerp(instruments::KickConfig::tight(), instruments::KickConfig::dirt(),
                                            7.0f),
              instruments::KickConfig::dirt());
}

}  // namespace
}  // namespace velmo::instruments
