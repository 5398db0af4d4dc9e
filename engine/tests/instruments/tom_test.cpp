// Both toms measured on their output: the pitch laws (base pitch, the triangle's ratio, the drop, the
// second tom's tune curve, bend and tuning), where hits end and how velocity acts, the membrane's ring-out.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drum_measure.h"
#include "instruments/simple_tom.h"
#include "instruments/tom.h"

namespace velmo::instruments {
namespace {

using test::hit;
using test::kRate;
using test::last_nonzero;
using test::measure_pitch;

constexpr float kRateF = 44100.0f;

// --- SimpleTom -------------------------------------------------------------------------------------------

instruments::SimpleTomConfig steady_tom(float frequency, float tonal, float punch) {
    instruments::SimpleTomConfig config;
    config.frequency = frequency;
    config.tonal = tonal;
    config.punch = punch;
    config.pitch_drop = 0.0f;
    config.decay = 1.0f;
    config.amp_decay = 1.0f;
    config.amp_decay_curve = 0.9f / 9.9f;
    config.volume = 1.0f;
    return config;
}

// The body sits at 60 + 240 × frequency Hz and the triangle at three times that.
TEST(SimpleTom, BodyAndTrianglePitch) {
    for (const float frequency : {0.0f, 0.25f, 1.0f}) {
        SCOPED_TRACE(frequency);
        const double base = 60.0 + 240.0 * frequency;
        instruments::SimpleTom body(steady_tom(frequency, 1.0f, 0.0f), kRateF);
        EXPECT_NEAR(measure_pitch(hit(body, 30000), 0.05, 0.6).frequency, base, 0.002 * base);
        instruments::SimpleTom triangle(steady_tom(frequency, 0.0f, 1.0f), kRateF);
        EXPECT_NEAR(measure_pitch(hit(triangle, 30000), 0.02, 0.3).frequency, 3.0 * base, 0.002 * 3.0 * base);
    }
}

// With pitch_drop 1 the body starts at twice its pitch and the triangle at 1.5 times its own, both falling
// in a straight line over 0.4 × the decay.
TEST(SimpleTom, PitchDropStartsHigherAndFalls) {
    instruments::SimpleTomConfig config = steady_tom(0.25f, 1.0f, 0.0f);
    config.pitch_drop = 1.0f;
    instruments::SimpleTom body(config, kRateF);
    const auto out = hit(body, static_cast<std::size_t>(1.2 * kRate));
    const double ring = 0.05 + 1.95;  // decay 1 at velocity 1
    const double drop = 0.4 * ring;
    const auto law = [&](double t) {
        const double sweep = t < 0.001 ? t / 0.001 : std::max(0.0, 1.0 - (t - 0.001) / drop);
        return 120.0 * (1.0 + sweep);
    };
    for (const double from : {0.002, 0.3, 0.6}) {
        const auto measured = measure_pitch(out, from, from + 0.05);
        EXPECT_NEAR(measured.frequency, test::mean_of_law(law, measured.from, measured.to),
                    0.01 * measured.frequency)
            << from;
    }
    EXPECT_NEAR(measure_pitch(out, 0.002, 0.012).frequency, 240.0, 6.0);

    config.tonal = 0.0f;
    config.punch = 1.0f;
    instruments::SimpleTom triangle(config, kRateF);
    const auto tri = hit(triangle, static_cast<std::size_t>(0.2 * kRate));
    EXPECT_NEAR(measure_pitch(tri, 0.002, 0.012).frequency, 1.5 * 360.0, 8.0);
}

// mid_tom at velocity 1: amplitude decay 0.8 s; at velocity 0 everything is half as long (and silent).
TEST(SimpleTom, HarderHitsRingLonger) {
    for (const float velocity : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(velocity);
        instruments::SimpleTom drum(kRateF);
        std::size_t idle_at = 0;
        const auto out = test::render(drum, static_cast<std::size_t>(1.2 * kRate), [&](std::size_t i) {
            if (i == 0) {
                drum.trigger_with_velocity(0.0, velocity);
            } else if (!drum.active() && idle_at == 0) {
                idle_at = i;
            }
        });
        const double amp_decay = 0.8 * (0.5 + 0.5 * velocity);
        EXPECT_NEAR(static_cast<double>(idle_at - 1) / kRate, 0.001 + 1.2 * amp_decay, 2.0 / kRate);
        // The body's own decay (0.9 × 0.401 s scaled the same way) ends the sound before the amplitude does.
        const double body_end = 0.001 + 0.9 * (0.05 + 1.95 * 0.18) * (0.5 + 0.5 * velocity);
        if (velocity > 0.0f) {
            EXPECT_NEAR(static_cast<double>(last_nonzero(out)) / kRate, body_end, 2.0 / kRate);
        } else {
            EXPECT_EQ(last_nonzero(out), -1);
        }
    }
}

TEST(SimpleTom, VolumeZeroSilencesBothLayers) {
    instruments::SimpleTomConfig config =
        instruments::SimpleTomConfig::create(0.3f, 1.0f, 1.0f, 0.5f, 0.2f, 0.0f);
    instruments::SimpleTom drum(config, kRateF);
    EXPECT_EQ(last_nonzero(hit(drum, 20000)), -1);
}

TEST(SimpleTom, SetConfigRetunesAtOnce) {
    instruments::SimpleTom drum(steady_tom(0.0f, 1.0f, 0.0f), kRateF);
    drum.set_config(steady_tom(1.0f, 1.0f, 0.0f));
    // The parameters glide over 15 ms; measured after that, the new pitch holds.
    EXPECT_NEAR(measure_pitch(hit(drum, 30000), 0.2, 0.6).frequency, 300.0, 0.6);
}

TEST(SimpleTom, PresetsAndModulation) {
    EXPECT_EQ(instruments::SimpleTomConfig::default_config(), instruments::SimpleTomConfig::mid_tom());
    EXPECT_EQ(instruments::SimpleTomConfig::floor_tom().frequency, 0.04f);
    const auto made = instruments::SimpleTomConfig::create(2.0f, 0.5f, 0.5f, 0.5f, 0.5f, -1.0f);
    EXPECT_EQ(made.frequency, 1.0f);
    EXPECT_EQ(made.volume, 0.0f);
    EXPECT_EQ(made.amp_decay, 0.2f);
    instruments::SimpleTom drum(kRateF);
    const auto names = drum.modulatable_parameters();
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names[1], "tonal");
    EXPECT_TRUE(drum.apply_modulation("punch", 1.0f).ok());
    EXPECT_EQ(drum.params()[instruments::SimpleTomParam::punch].target(), 1.0f);
    ASSERT_TRUE(drum.parameter_range("decay"));
    EXPECT_EQ(drum.parameter_range("decay")->max, 1.0f);
    EXPECT_EQ(drum.apply_modulation("tuning", 0.0f).error(), "Unknown parameter: tuning");
}

// --- Tom ----------------------------------------------------------------------------------------------

// The second tom's strongest frequency in a window after the strike (the exciter's noise spreads energy
// around it; the band-pass centres it on the pitch).
double tom2_pitch(instruments::Tom& drum, double from = 0.01, double to = 0.2) {
    const auto out = hit(drum, static_cast<std::size_t>((to + 0.01) * kRate));
    const auto window = test::slice(out, from, to);
    double best = 0.0;
    double best_amplitude = -1.0;
    for (double f = 15.0; f < 1500.0; f *= 1.002) {
        const double amplitude = test::goertzel_amplitude(window, f, kRate);
        if (amplitude > best_amplitude) {
            best_amplitude = amplitude;
            best = f;
        }
    }
    return best;
}

instruments::Tom tom2_with(float tune, float tuning) {
    instruments::Tom drum(kRateF);
    drum.set_tune(tune);
    drum.set_bend(0.0f);
    drum.set_decay(100.0f);  // a long, flat body to measure
    drum.set_tuning(tuning);
    return drum;
}

// Pitch 40 + 560 × (tune / 100)² Hz, times 2^((tuning − 0.5) × 2).
TEST(Tom, PitchFollowsTheTuneCurveAndTuning) {
    for (const auto& [tune, tuning, expected] : {std::tuple{50.0f, 0.5f, 180.0},
                                                 {100.0f, 0.5f, 600.0},
                                                 {100.0f, 0.0f, 300.0},
                                                 {70.0f, 1.0f, 628.8},
                                                 {0.0f, 0.5f, 40.0}}) {
        SCOPED_TRACE(expected);
        instruments::Tom drum = tom2_with(tune, tuning);
        EXPECT_NEAR(tom2_pitch(drum), expected, 0.01 * expected);
    }
}

// The bend lifts the pitch with the envelope: at the peak the factor is 1 + (2 × bend / 100)².
TEST(Tom, BendRaisesThePitchAtTheStrike) {
    instruments::Tom drum(kRateF);
    drum.set_tune(50.0f);
    drum.set_bend(50.0f);
    drum.set_decay(100.0f);
    // The fall (curve −0.83 over 4 s) leaves the envelope near 1 for the first few milliseconds.
    const double early = tom2_pitch(drum, 0.002, 0.03);
    EXPECT_GT(early, 1.6 * 180.0);
    EXPECT_LT(early, 2.0 * 180.0 * 1.01);
}

// Decay 0 falls in 0.5 ms, decay 100 in 4 s; with the membrane off the voice goes idle on the first tick
// after the envelope finishes.
TEST(Tom, EnvelopeFallTimes) {
    for (const auto& [decay, fall] : {std::pair{0.0f, 0.0005}, {100.0f, 4.0}, {25.0f, 0.0005 + 0.999875}}) {
        SCOPED_TRACE(decay);
        instruments::Tom drum(kRateF);
        drum.set_decay(decay);
        std::size_t idle_at = 0;
        test::render(drum, static_cast<std::size_t>((fall + 0.01) * kRate), [&](std::size_t i) {
            if (i == 0) {
                drum.trigger_with_velocity(0.0, 1.0f);
            } else if (!drum.active() && idle_at == 0) {
                idle_at = i;
            }
        });
        EXPECT_NEAR(static_cast<double>(idle_at - 1) / kRate, 0.001 + fall, 1.5 / kRate);
    }
}

// Membrane 100 plays only the resonator: after the envelope ends the voice rings on until the resonator's
// level has fallen below 1e-4, fading out.
TEST(Tom, MembraneRingsOnAfterTheEnvelope) {
    instruments::Tom drum(kRateF);
    drum.set_membrane(100.0f);
    drum.set_decay(5.0f);  // a 0.2 s fall
    const double envelope_end = 0.001 + (0.5 + 3999.5 * 0.05) / 1000.0;
    std::size_t idle_at = 0;
    const auto out = test::render(drum, static_cast<std::size_t>(3.0 * kRate), [&](std::size_t i) {
        if (i == 0) {
            drum.trigger_with_velocity(0.0, 1.0f);
        } else if (!drum.active() && idle_at == 0) {
            idle_at = i;
        }
    });
    ASSERT_GT(idle_at, 0u);
    EXPECT_GT(static_cast<double>(idle_at) / kRate, envelope_end + 0.05);
    EXPECT_GT(test::rms(test::slice(out, envelope_end, envelope_end + 0.05)), 1e-7);
    EXPECT_TRUE(test::all_finite(out));
    EXPECT_LE(last_nonzero(out), static_cast<long>(idle_at) - 2);
    EXPECT_GT(last_nonzero(out), static_cast<long>(envelope_end * kRate));
}

TEST(Tom, VelocityChangesNothing) {
    instruments::Tom soft(kRateF);
    instruments::Tom hard(kRateF);
    EXPECT_EQ(hit(soft, 8000, 0.1f), hit(hard, 8000, 1.0f));
}

// Tuning 0, tune 0 and bend 0 put the pitch at 20 Hz: once the strike has peaked the body is gated silent.
TEST(Tom, BelowFortyHertzTheBodyIsGated) {
    instruments::Tom drum = tom2_with(0.0f, 0.0f);
    const auto out = hit(drum, 4410);
    EXPECT_GT(test::peak(test::slice(out, 0.0, 0.001)), 0.0);
    EXPECT_EQ(test::peak(test::slice(out, 0.0015, 0.1)), 0.0);
}

TEST(Tom, ParameterIndexScalesToPercent) {
    instruments::Tom drum(kRateF);
    drum.set_parameter(4, 0.25f);
    EXPECT_EQ(drum.decay(), 25.0f);
    EXPECT_EQ(drum.parameter(4), 0.25f);
    drum.set_parameter(0, 1.7f);
    EXPECT_EQ(drum.tune(), 100.0f);
    drum.set_parameter(8, 0.75f);
    EXPECT_EQ(drum.parameter(8), 0.75f);
    EXPECT_FALSE(drum.parameter(9));
    // Index 6 reaches the resonator: quality scale 0.005 + 0.015 × 0.5.
    drum.set_parameter(6, 0.9f);
    drum.tick(0.0);
    drum.set_parameter(6, 0.5f);
    EXPECT_EQ(drum.membrane_q(), 50.0f);
    drum.tick(0.0);
    EXPECT_FLOAT_EQ(drum.resonator().q_scale, 0.0125f);
    drum.set_parameter(6, 1.0f);
    drum.tick(0.0);
    EXPECT_FLOAT_EQ(drum.resonator().q_scale, 0.02f);
    EXPECT_FLOAT_EQ(drum.resonator().gain_scale, 0.003f);
    // LFO values: percentages from value × 100, tuning from the value.
    EXPECT_TRUE(drum.modulate_parameter(1, 0.4f));
    EXPECT_EQ(drum.bend(), 40.0f);
    EXPECT_TRUE(drum.modulate_parameter(1, -0.4f));
    EXPECT_EQ(drum.bend(), 0.0f);
    EXPECT_FALSE(drum.modulate_parameter(9, 0.5f));
}

TEST(Tom, FrequencySetterAndPresets) {
    instruments::Tom drum(kRateF);
    drum.set_frequency(600.0f);
    EXPECT_FLOAT_EQ(drum.tune(), 100.0f);
    drum.set_frequency(180.0f);
    EXPECT_FLOAT_EQ(drum.tune(), 50.0f);
    drum.set_frequency(10.0f);
    EXPECT_FLOAT_EQ(drum.tune(), 0.0f);
    EXPECT_EQ(instruments::TomConfig::preset(1), (instruments::TomConfig{80, 20, 10, 0, 100, 60, 70, 100}));
    EXPECT_FALSE(instruments::TomConfig::preset(4));
    drum.set_config(*instruments::TomConfig::preset(3));
    EXPECT_EQ(drum.config(), *instruments::TomConfig::preset(3));
    EXPECT_FLOAT_EQ(drum.resonator().q_scale, 0.005f + 0.015f * 0.8f);
    const auto half = instruments::TomConfig::lerp(*instruments::TomConfig::preset(0),
                                                   *instruments::TomConfig::preset(1), 0.5f);
    EXPECT_EQ(half.tune, 70.0f);
    EXPECT_EQ(instruments::TomConfig::lerp(*instruments::TomConfig::preset(0),
                                           *instruments::TomConfig::preset(1), 4.0f),
              *instruments::TomConfig::preset(1));
}

}  // namespace
}  // namespace velmo::instruments
