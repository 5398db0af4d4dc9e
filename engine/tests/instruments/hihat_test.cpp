// The hi-hat measured on its output: where its energy lies, its rise and fall times and when it goes idle,
// how decay reshapes a sounding hit, retriggering, tuning, and its parameter surfaces.

#include "instruments/hihat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drum_measure.h"

namespace velmo::instruments {
namespace {

using test::hit;
using test::kRate;

constexpr float kRateF = 44100.0f;

// Renders a hit and reports the first sample at which the voice was seen idle (0: never).
std::size_t idle_sample(HiHat& hat, std::size_t frames, std::vector<float>* out = nullptr) {
    std::size_t idle_at = 0;
    auto rendered = test::render(hat, frames, [&](std::size_t i) {
        if (i == 0) {
            hat.trigger_with_velocity(0.0, 1.0f);
        } else if (!hat.active() && idle_at == 0) {
            idle_at = i;
        }
    });
    if (out) {
        *out = std::move(rendered);
    }
    return idle_at;
}

TEST(HiHat, MostEnergyLiesAbove6kHzForEveryPreset) {
    for (std::uint32_t preset = 0; preset < 4; ++preset) {
        SCOPED_TRACE(preset);
        HiHat hat(*HiHatConfig::preset(preset), kRateF);
        const auto out = hit(hat, static_cast<std::size_t>(0.05 * kRate));
        EXPECT_GT(test::energy_share_above(out, 6000.0), 0.7);
        EXPECT_GT(test::energy_share_above(out, 3000.0), 0.99);
        EXPECT_TRUE(test::all_finite(out));
    }
}

TEST(HiHat, UntriggeredVoiceIsSilent) {
    HiHat hat(kRateF);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(hat.tick(i / kRate), 0.0f);
    }
}

// The short preset at 44,100 Hz runs its tone at 3,500 + 6,500 × 0.76² = 7,254.4 Hz, the modulator at a
// tenth of it; tuning 1 doubles both and 0 halves them.
TEST(HiHat, ToneFrequencyAndTuning) {
    for (const auto& [tuning, carrier] : {std::pair{0.5f, 7254.4f}, {1.0f, 14508.8f}, {0.0f, 3627.2f}}) {
        HiHat hat(kRateF);
        hat.set_tuning(tuning);
        hat.snap_params();
        hit(hat, 10);
        EXPECT_NEAR(hat.carrier_frequency(), carrier, carrier * 1e-5f) << tuning;
        EXPECT_NEAR(hat.modulator_frequency(), 0.1f * carrier, carrier * 1e-6f) << tuning;
    }
}

// Rise 0.5 + 199.5 × attack ms, fall 0.5 + 3,999.5 × decay ms; the voice goes idle once the fall has ended
// and the follower has dropped below 1e-4, a few milliseconds later at most.
TEST(HiHat, RiseAndFallTimesAndIdle) {
    for (const auto& [attack, decay] : {std::pair{0.0f, 0.05f}, {0.15f, 0.05f}, {0.0f, 1.0f}, {1.0f, 0.1f}}) {
        SCOPED_TRACE(std::to_string(attack) + " " + std::to_string(decay));
        const HiHatConfig config = HiHatConfig::create(0.76f, decay, attack, 1.0f, false, true);
        HiHat hat(config, kRateF);
        const double rise = (0.5 + 199.5 * attack) / 1000.0;
        const double fall = (0.5 + 3999.5 * decay) / 1000.0;
        std::vector<float> out;
        const std::size_t idle_at =
            idle_sample(hat, static_cast<std::size_t>((rise + fall + 0.1) * kRate), &out);
        const double idle = static_cast<double>(idle_at) / kRate;
        EXPECT_GE(idle, rise + fall);
        EXPECT_LT(idle, rise + fall + 0.01);
        // The tick that finds the hit over still returns its last, tiny sample.
        EXPECT_EQ(test::last_nonzero(out), static_cast<long>(idle_at) - 1);
        const double risen = test::rms(test::slice(out, rise, rise + 0.002));
        if (rise > 0.005) {
            EXPECT_LT(test::rms(test::slice(out, 0.0, 0.2 * rise)), 0.5 * risen);
        } else {
            EXPECT_GT(risen, 0.5 * test::peak(test::slice(out, 0.0, 0.02)) / std::sqrt(2.0));
        }
    }
}

TEST(HiHat, RaisingDecayLengthensTheSoundingHit) {
    HiHat hat(kRateF);  // short: a 0.2 s fall
    std::size_t idle_at = 0;
    test::render(hat, static_cast<std::size_t>(3.0 * kRate), [&](std::size_t i) {
        if (i == 0) {
            hat.trigger_with_velocity(0.0, 1.0f);
        } else if (i == 441) {
            hat.set_decay(0.5f);  // a 2 s fall, reached after the 15 ms glide
        } else if (!hat.active() && idle_at == 0) {
            idle_at = i;
        }
    });
    EXPECT_NEAR(static_cast<double>(idle_at) / kRate, 0.0005 + 2.00025, 0.01);
}

TEST(HiHat, RetriggerRestartsFromSilence) {
    HiHat hat(HiHatConfig::loose(), kRateF);
    const std::size_t retrigger = 4410;
    const auto out = test::render(hat, 8820, [&](std::size_t i) {
        if (i == 0 || i == retrigger) {
            hat.trigger_with_velocity(test::time_of(i), 1.0f);
        }
    });
    const double before = test::rms(test::slice(out, 0.09, 0.1));
    EXPECT_GT(before, 0.01);
    EXPECT_LT(std::fabs(out[retrigger]), 0.05 * test::peak(test::slice(out, 0.09, 0.1)));
    EXPECT_GT(test::rms(test::slice(out, 0.101, 0.11)), before);  // a fresh strike
}

TEST(HiHat, VelocityScalesTheLevel) {
    HiHat soft(kRateF);
    HiHat hard(kRateF);
    const auto quiet = hit(soft, 4000, 0.25f);
    const auto loud = hit(hard, 4000, 1.0f);
    EXPECT_NEAR(test::rms(quiet) / test::rms(loud), 0.25, 0.01);
}

TEST(HiHat, PinkNoiseAndSingleStageAlsoSound) {
    const HiHatConfig config = HiHatConfig::create(0.5f, 0.1f, 0.0f, 0.5f, true, false);
    HiHat hat(config, kRateF);
    EXPECT_TRUE(hat.pink_noise());
    EXPECT_FALSE(hat.second_stage());
    const auto out = hit(hat, 2048);
    EXPECT_TRUE(test::all_finite(out));
    EXPECT_GT(test::rms(out), 0.01);
    EXPECT_GT(test::energy_share_above(out, 3000.0), 0.9);
}

TEST(HiHat, ParametersAndModulation) {
    HiHat hat(kRateF);
    EXPECT_EQ(hat.parameter(0), 0.76f);
    hat.set_parameter(0, 5.0f);
    EXPECT_EQ(hat.parameter(0), 1.0f);
    hat.set_parameter(5, -1.0f);
    EXPECT_EQ(hat.parameter(HiHat::kTuningIndex), 0.0f);
    EXPECT_FALSE(hat.parameter(6));
    EXPECT_TRUE(hat.apply_modulation("volume", -1.0f).ok());
    EXPECT_EQ(hat.params()[HiHatParam::volume].target(), 0.0f);
    const auto failure = hat.apply_modulation("gain", 0.5f);
    EXPECT_FALSE(failure.ok());
    EXPECT_EQ(failure.error(), "Unknown parameter: gain");
    const auto names = hat.modulatable_parameters();
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], "attack");
    EXPECT_EQ(names[5], "volume");
    EXPECT_TRUE(hat.modulate_parameter(2, 1.0f));
    EXPECT_EQ(hat.parameter(2), 1.0f);
    EXPECT_FALSE(hat.modulate_parameter(6, 1.0f));
}

TEST(HiHatConfig, PresetsAndLerp) {
    EXPECT_EQ(HiHatConfig::preset(0), HiHatConfig::short_preset());
    EXPECT_EQ(HiHatConfig::preset(2)->tone, 0.15f);
    EXPECT_EQ(HiHatConfig::preset(3)->attack, 0.15f);
    EXPECT_FALSE(HiHatConfig::preset(4));
    const HiHatConfig a = HiHatConfig::create(0.0f, 0.0f, 0.0f, 0.0f, false, false);
    const HiHatConfig b = HiHatConfig::create(1.0f, 1.0f, 1.0f, 1.0f, true, true);
    const HiHatConfig half = HiHatConfig::lerp(a, b, 0.5f);
    EXPECT_EQ(half.pitch, 0.5f);
    EXPECT_TRUE(half.pink_noise);
    EXPECT_TRUE(half.second_stage);
    EXPECT_FALSE(HiHatConfig::lerp(a, b, 0.49f).pink_noise);
    EXPECT_EQ(HiHatConfig::lerp(a, b, 3.0f), b);
    EXPECT_EQ(HiHatConfig::lerp(a, b, -3.0f), a);
}

}  // namespace
}  // namespace velmo::instruments
