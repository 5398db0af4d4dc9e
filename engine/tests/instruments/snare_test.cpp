// The snare measured on its output: where each preset's hit ends at each velocity, the body's pitch and its
// drop, the noise filter's stability over its whole range on long noise runs, and the cross-fade.

#include "instruments/snare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "drum_measure.h"

namespace velmo::instruments {
namespace {

using test::hit;
using test::kRate;
using test::last_nonzero;
using test::measure_pitch;

// The body alone, ringing long and straight.
SnareConfig body_only() {
    SnareConfig config = SnareConfig::tight();
    config.noise = 0.0f;
    config.crack = 0.0f;
    config.xfade = 0.0f;
    config.tonal = 1.0f;
    config.pitch_drop = 0.0f;
    config.tonal_decay = 1.0f;
    config.tonal_decay_curve = 0.9f / 9.9f;  // power 1: a straight fall
    config.amp_decay = 1.0f;
    config.amp_decay_curve = 0.9f / 9.9f;
    config.phase_mod_amount = 0.0f;
    return config;
}

struct PresetCase {
    const char* name;
    SnareConfig config;
};

const std::vector<PresetCase>& presets() {
    static const std::vector<PresetCase> cases = {
        {"tight", SnareConfig::tight()},
        {"loose", SnareConfig::loose()},
        {"hiss", SnareConfig::hiss()},
        {"smack", SnareConfig::smack()},
    };
    return cases;
}

// A hit sounds until its amplitude decay ends, 4 × amp_decay × (1 − 0.45 × velocity²) after the 1 ms attack
// (0.276 s for the default at velocity 1, 0.501 s at velocity 0), or earlier when every layer has decayed
// before that (body, noise, noise tail and crack, each with its own velocity-scaled decay); without drive
// the output is then exactly 0. (With drive, the oversampler's filters ring on faintly until the amplitude
// envelope closes.) The voice is idle afterwards.
TEST(SnareDrum, EachPresetsHitEndsAfterItsVelocityScaledDecays) {
    for (const PresetCase& preset : presets()) {
        for (const float velocity : {1.0f, 0.6f, 0.05f}) {
            SCOPED_TRACE(std::string(preset.name) + " velocity " + std::to_string(velocity));
            const SnareConfig& c = preset.config;
            SnareDrum snare(c, static_cast<float>(kRate));
            const auto out = hit(snare, static_cast<std::size_t>(1.0 * kRate), velocity);
            const double scale = 1.0 - 0.45 * velocity * velocity;
            const double amplitude = 4.0 * c.amp_decay * scale;
            const double layers =
                std::max({3.5 * c.tonal_decay * scale, 3.5 * c.noise_decay * scale,
                          3.5 * c.noise_tail_decay * scale, 0.2 * (0.05 + 3.45 * c.decay) * scale});
            const double end = 0.001 + (c.overdrive > 0.0f ? amplitude : std::min(amplitude, layers));
            EXPECT_NEAR(static_cast<double>(last_nonzero(out)) / kRate, end, 2.0 / kRate);
            EXPECT_FALSE(snare.active());
            EXPECT_TRUE(test::all_finite(out));
        }
    }
    SnareConfig long_layers = SnareConfig::tight();
    long_layers.noise_tail_decay = 1.0f;
    for (const auto& [velocity, end] : {std::pair{1.0f, 0.276}, {0.0f, 0.501}}) {
        SCOPED_TRACE(velocity);
        SnareDrum snare(long_layers, static_cast<float>(kRate));
        std::size_t idle_at = 0;
        const auto out = test::render(snare, static_cast<std::size_t>(kRate), [&](std::size_t i) {
            if (i == 0) {
                snare.trigger_with_velocity(0.0, velocity);
            } else if (!snare.active() && idle_at == 0) {
                idle_at = i;
            }
        });
        // The voice goes idle on the tick that finds its amplitude envelope ended: after the silent release.
        EXPECT_NEAR(static_cast<double>(idle_at - 1) / kRate, 0.001 + 1.2 * (end - 0.001), 2.0 / kRate);
        if (velocity > 0.0f) {
            EXPECT_NEAR(static_cast<double>(last_nonzero(out)) / kRate, end, 2.0 / kRate);
        } else {
            EXPECT_EQ(last_nonzero(out), -1);  // velocity 0 is silent but runs its course
        }
    }
}

TEST(SnareDrum, HarderHitsAreLouderAndShorter) {
    SnareDrum soft(static_cast<float>(kRate));
    SnareDrum hard(static_cast<float>(kRate));
    const auto quiet = hit(soft, 30000, 0.2f);
    const auto loud = hit(hard, 30000, 1.0f);
    EXPECT_GT(test::rms(loud), 1.5 * test::rms(quiet));
    EXPECT_GT(last_nonzero(quiet), last_nonzero(loud));
}

TEST(SnareDrum, BodyPitchAndTuning) {
    for (const auto& [frequency, tuning, expected] :
         {std::tuple{0.2f, 0.5f, 200.0}, {0.2f, 0.0f, 100.0}, {0.2f, 1.0f, 400.0}, {1.0f, 0.5f, 600.0}}) {
        SCOPED_TRACE(expected);
        SnareConfig config = body_only();
        config.frequency = frequency;
        SnareDrum snare(config, static_cast<float>(kRate));
        snare.set_tuning(tuning);
        snare.snap_params();
        const auto out = hit(snare, static_cast<std::size_t>(0.6 * kRate));
        EXPECT_NEAR(measure_pitch(out, 0.1, 0.5).frequency, expected, 0.002 * expected);
    }
}

// The body starts 1 + 1.5 × pitch_drop times higher and falls back in a straight line over
// min(0.3 × (1 − 0.5 v²), 0.25) × the master decay.
TEST(SnareDrum, PitchDropFallsToTheBodyPitch) {
    SnareConfig config = body_only();
    config.pitch_drop = 1.0f;
    config.decay = 1.0f;
    SnareDrum snare(config, static_cast<float>(kRate));
    const auto out = hit(snare, static_cast<std::size_t>(0.6 * kRate));
    const double base = 200.0;
    const double master = (0.05 + 3.45) * 0.55;
    const double drop = std::min(0.5 * 0.3 * master, 0.25 * master);
    const auto law = [&](double t) {
        const double sweep = t < 0.001 ? t / 0.001 : std::max(0.0, 1.0 - (t - 0.001) / drop);
        return base * (1.0 + 1.5 * sweep);
    };
    for (const double from : {0.005, 0.1, 0.2}) {
        const auto measured = measure_pitch(out, from, from + 0.04);
        const double expected = test::mean_of_law(law, measured.from, measured.to);
        EXPECT_NEAR(measured.frequency, expected, 0.01 * expected) << from;
    }
    EXPECT_NEAR(measure_pitch(out, drop + 0.02, drop + 0.2).frequency, base, 0.002 * base);
}

// The noise filter holds its frequency coefficient inside the region where the double-sampled filter is
// stable, so every corner of its range (cutoff, resonance, filter type, drive) stays finite and bounded over
// a long noise run, and the presets keep the coefficient the plain formula gives.
TEST(SnareDrum, NoiseFilterStableOverItsWholeRange) {
    for (std::uint8_t type = 0; type < 4; ++type) {
        for (const float cutoff : {0.0f, 1.0f}) {
            for (const float resonance : {0.0f, 1.0f}) {
                // Drive on for half the runs: it must neither hide nor cause a runaway.
                const float overdrive = type % 2 == 0 ? 0.0f : 1.0f;
                SCOPED_TRACE(std::to_string(type) + " " + std::to_string(cutoff) + " " +
                             std::to_string(resonance));
                std::array<float, SnareConfig::kFieldCount> values{};
                values.fill(1.0f);  // every level and decay at its top: the longest, loudest noise
                SnareConfig config = SnareConfig::new_full(values, type);
                config.filter_cutoff = cutoff;
                config.filter_resonance = resonance;
                config.overdrive = overdrive;
                SnareDrum snare(config, static_cast<float>(kRate));
                for (const float velocity : {0.05f, 1.0f}) {
                    const auto out = hit(snare, static_cast<std::size_t>(1.2 * kRate), velocity);
                    EXPECT_TRUE(test::all_finite(out));
                    EXPECT_LT(test::peak(out), 20.0);
                    EXPECT_GT(test::rms(test::slice(out, 1.0, 1.2)), 0.0);  // still sounding
                }
                const float f = snare.noise_filter_coefficient();
                const float q = 1.0f / std::max(0.5f + 9.5f * resonance, 0.5f);
                EXPECT_LT(f * f + 2.0f * f * q, 4.0f);
            }
        }
    }
    // At full cutoff and resonance the plain coefficient lies outside the stable region.
    const float plain = 2.0f * std::sin(std::numbers::pi_v<float> * 0.45f);
    EXPECT_GT(plain * plain + 2.0f * plain * 0.1f, 4.0f);

    for (const PresetCase& preset : presets()) {
        SnareDrum snare(preset.config, static_cast<float>(kRate));
        const float cutoff = 100.0f + 9900.0f * preset.config.filter_cutoff;
        EXPECT_FLOAT_EQ(
            snare.noise_filter_coefficient(),
            2.0f * std::sin(std::numbers::pi_v<float> * std::min(cutoff / static_cast<float>(kRate), 0.45f)))
            << preset.name;
    }
}

TEST(SnareDrum, CrossFadeSilencesOneSide) {
    const auto render_with = [](float xfade, float tonal, float noise) {
        SnareConfig config = SnareConfig::tight();
        config.xfade = xfade;
        config.tonal = tonal;
        config.noise = noise;
        SnareDrum snare(config, static_cast<float>(kRate));
        return hit(snare, 12000);
    };
    EXPECT_EQ(render_with(0.0f, 0.4f, 0.7f), render_with(0.0f, 0.4f, 0.0f));  // xfade 0: no noise layer
    EXPECT_EQ(render_with(1.0f, 0.4f, 0.7f), render_with(1.0f, 0.0f, 0.7f));  // xfade 1: no body
    EXPECT_GT(test::rms(render_with(0.0f, 0.4f, 0.7f)), 0.0);
}

// Without drive, body or crack the output is linear in the filtered noise: the notch response is the sum of
// the low- and high-pass ones.
TEST(SnareDrum, NotchIsLowPlusHigh) {
    const auto render_type = [](std::uint8_t type) {
        SnareConfig config = SnareConfig::tight();
        config.tonal = 0.0f;
        config.crack = 0.0f;
        config.filter_type = static_cast<SnareFilterType>(type);
        SnareDrum snare(config, static_cast<float>(kRate));
        return hit(snare, 8000);
    };
    const auto low = render_type(0);
    const auto high = render_type(2);
    const auto notch = render_type(3);
    ASSERT_GT(test::rms(notch), 0.0);
    for (std::size_t i = 0; i < notch.size(); ++i) {
        ASSERT_NEAR(notch[i], low[i] + high[i], 1e-6f) << i;
    }
}

TEST(SnareDrum, FilterTypeIndexTakesTheWholePartLimitedToThree) {
    SnareDrum snare(static_cast<float>(kRate));
    EXPECT_EQ(snare.parameter(SnareDrum::kFilterTypeIndex), 1.0f);
    for (const auto& [value, stored] : {std::pair{2.7f, 2.0f}, {9.0f, 3.0f}, {-1.0f, 0.0f}, {300.0f, 3.0f}}) {
        snare.set_parameter(SnareDrum::kFilterTypeIndex, value);
        EXPECT_EQ(snare.parameter(SnareDrum::kFilterTypeIndex), stored) << value;
    }
    snare.set_parameter(SnareDrum::kFilterTypeIndex, NAN);
    EXPECT_EQ(snare.parameter(SnareDrum::kFilterTypeIndex), 3.0f);
    snare.set_filter_type(200);
    EXPECT_EQ(snare.filter_type(), SnareFilterType::notch);
    EXPECT_FALSE(snare.modulate_parameter(SnareDrum::kFilterTypeIndex, 0.5f));
}

TEST(SnareDrum, ParameterIndexAndModulationNames) {
    SnareDrum snare(static_cast<float>(kRate));
    snare.set_parameter(2, 0.9f);  // index 2 is the crack (brightness)
    EXPECT_EQ(snare.params()[SnareParam::crack].target(), 0.9f);
    EXPECT_TRUE(snare.apply_modulation("brightness", -1.0f).ok());
    EXPECT_EQ(snare.params()[SnareParam::crack].target(), 0.0f);
    EXPECT_TRUE(snare.apply_modulation("crack", 1.0f).ok());
    EXPECT_EQ(snare.parameter(2), 1.0f);
    snare.set_parameter(18, 0.25f);
    EXPECT_EQ(snare.params()[SnareParam::tonal_decay_curve].target(), 0.25f);
    snare.set_parameter(19, 2.0f);
    EXPECT_EQ(snare.parameter(SnareDrum::kTuningIndex), 1.0f);
    EXPECT_FALSE(snare.parameter(20));
    const auto names = snare.modulatable_parameters();
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names[2], "brightness");
    EXPECT_EQ(names[3], "crack");
    EXPECT_EQ(snare.apply_modulation("filter_type", 0.0f).error(), "Unknown parameter: filter_type");
}

TEST(SnareConfig, CreateDerivesTheDecaysFromTheUnclampedDecay) {
    const SnareConfig config = SnareConfig::create(0.2f, 0.4f, 0.7f, 0.5f, 2.0f, 0.3f, 0.8f);
    EXPECT_EQ(config.decay, 1.0f);
    EXPECT_EQ(config.noise_tail_decay, 2.0f);
    EXPECT_FLOAT_EQ(config.tonal_decay, 1.6f);
    EXPECT_FLOAT_EQ(config.noise_decay, 1.2f);
    EXPECT_EQ(config.filter_type, SnareFilterType::bandpass);
    const SnareDrum snare(config, static_cast<float>(kRate));
    EXPECT_EQ(snare.params()[SnareParam::noise_tail_decay].current(), 1.0f);
    EXPECT_EQ(snare.params()[SnareParam::tonal_decay].current(), 1.0f);
    EXPECT_EQ(SnareConfig::preset(2), SnareConfig::hiss());
    EXPECT_FALSE(SnareConfig::preset(4));
}

}  // namespace
}  // namespace velmo::instruments
