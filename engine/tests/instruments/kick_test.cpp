// The kick measured on its output: the body's pitch sweep against its law for each preset and tuning, where
// a hit ends, how velocity shortens it, and where the click puts its energy.

#include "instruments/kick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drum_measure.h"

namespace velmo::instruments {
namespace {

using test::hit;
using test::kRate;
using test::last_nonzero;
using test::mean_of_law;
using test::measure_pitch;

// A preset with only its body sounding (no punch, click, noise or drive) and an amplitude decay long enough
// to hear the whole sweep settle.
KickConfig body_only(KickConfig config) {
    config.punch = 0.0f;
    config.click = 0.0f;
    config.noise_amount = 0.0f;
    config.overdrive = 0.0f;
    config.amp_decay = 1.0f;
    config.amp_decay_curve = 0.9f / 9.9f;  // a straight fall
    return config;
}

// The body's pitch law at velocity 1: f0 × (1 + (M − 1) × sweep(t)) × the transient's push.
double body_pitch_law(const KickConfig& c, float tuning, double t) {
    const double f0 = (30.0 + 90.0 * c.frequency) * std::exp2((tuning - 0.5) * 2.0);
    const double decay = 0.5 * (0.01 + 3.99 * c.oscillator_decay);
    const double multiplier = 1.0 + 9.0 * c.pitch_start_ratio * c.pitch_envelope_amount;
    const double power = 0.1 + 3.9 * c.pitch_envelope_curve;
    double sweep = 0.0;
    if (t < 0.001) {
        sweep = t / 0.001;
    } else if (t < 0.001 + decay) {
        const double ramp = (t - 0.001) / decay;
        sweep = 1.0 - (std::fabs(power - 1.0) >= 0.01 ? std::pow(ramp, std::clamp(power, 0.1, 10.0)) : ramp);
    }
    double push = 0.0;
    if (c.phase_mod_amount > 0.001f && t <= 0.006) {
        push = t < 0.001 ? std::pow(t / 0.001, 0.3) : 1.0 - std::pow((t - 0.001) / 0.005, 0.4);
    }
    return f0 * (1.0 + (multiplier - 1.0) * sweep) * (1.0 + 2.0 * c.phase_mod_amount * push);
}

struct PresetCase {
    const char* name;
    KickConfig config;
};

const std::vector<PresetCase>& presets() {
    static const std::vector<PresetCase> cases = {
        {"tight", KickConfig::tight()},
        {"punch", KickConfig::punch_preset()},
        {"loose", KickConfig::loose()},
        {"dirt", KickConfig::dirt()},
    };
    return cases;
}

// Each preset's sweep, at three tunings: over windows early in the sweep, in its middle and near its end the
// body's mean pitch follows the law, falling from several times the tuned base pitch towards it.
TEST(KickDrum, PitchSweepFollowsItsLawForEachPresetAndTuning) {
    for (const PresetCase& preset : presets()) {
        for (const float tuning : {0.0f, 0.5f, 1.0f}) {
            SCOPED_TRACE(std::string(preset.name) + " tuning " + std::to_string(tuning));
            const KickConfig config = body_only(preset.config);
            KickDrum kick(config, static_cast<float>(kRate));
            kick.set_tuning(tuning);
            kick.snap_params();
            const auto out = hit(kick, static_cast<std::size_t>(2.0 * kRate));
            // The body sounds exactly as long as its sweep.
            const double sweep_end = 0.001 + 0.5 * (0.01 + 3.99 * config.oscillator_decay);
            const double base = (30.0 + 90.0 * config.frequency) * std::exp2((tuning - 0.5) * 2.0);
            double previous = 1e9;
            for (const double share : {0.0, 0.3, 0.6}) {
                const double from = std::max(0.007, share * sweep_end);
                const double to = std::max(from + 4.0 / base, from + 0.2 * sweep_end);
                const auto measured = measure_pitch(out, from, to);
                ASSERT_GT(measured.frequency, 0.0) << "window at " << from;
                const double expected = mean_of_law(
                    [&](double t) { return body_pitch_law(config, tuning, t); }, measured.from, measured.to);
                EXPECT_NEAR(measured.frequency, expected, 0.02 * expected) << "window at " << from;
                EXPECT_LT(measured.frequency, previous);
                EXPECT_GT(measured.frequency, base);
                previous = measured.frequency;
            }
            EXPECT_EQ(test::last_nonzero(out), static_cast<long>(std::ceil(sweep_end * kRate)) - 1);
        }
    }
}

TEST(KickDrum, FrequencyOneIs120HzAndTuningHalvesOrDoubles) {
    KickConfig config = body_only(KickConfig::tight());
    config.frequency = 1.0f;
    config.pitch_envelope_amount = 0.0f;  // no sweep
    config.phase_mod_amount = 0.0f;
    for (const auto& [tuning, expected] : {std::pair{0.5f, 120.0}, {0.0f, 60.0}, {1.0f, 240.0}}) {
        KickDrum kick(config, static_cast<float>(kRate));
        kick.set_tuning(tuning);
        kick.snap_params();
        const auto out = hit(kick, static_cast<std::size_t>(kRate));
        EXPECT_NEAR(measure_pitch(out, 0.05, 0.5).frequency, expected, 0.001 * expected) << tuning;
    }
}

// The default hit at velocity 1 falls silent when its amplitude decay ends (0.001 + 0.24 s) and goes idle
// after the silent release (0.2 × 0.24 s later); from then on every sample is exactly 0. At velocity 0 every
// decay is twice as long, and the hit is silent but still runs its course.
TEST(KickDrum, HitEndsWhenItsAmplitudeEnvelopeEndsAndVelocityShortensIt) {
    for (const float velocity : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(velocity);
        KickDrum kick(static_cast<float>(kRate));
        const double decay = (1.0 - 0.5 * velocity * velocity) * 4.0 * 0.12;
        const double silent_after = 0.001 + decay;
        const double idle_after = 0.001 + 1.2 * decay;
        std::size_t idle_at = 0;
        const auto out = test::render(kick, static_cast<std::size_t>(0.8 * kRate), [&](std::size_t i) {
            if (i == 0) {
                kick.trigger_with_velocity(0.0, velocity);
            } else if (!kick.active() && idle_at == 0) {
                idle_at = i;
            }
        });
        // idle_at is the first sample seen idle: the voice went idle on the tick before it.
        EXPECT_NEAR(static_cast<double>(idle_at - 1) / kRate, idle_after, 2.0 / kRate);
        if (velocity > 0.0f) {
            EXPECT_NEAR(static_cast<double>(last_nonzero(out)) / kRate, silent_after, 2.0 / kRate);
        } else {
            EXPECT_EQ(last_nonzero(out), -1);
        }
    }
}

TEST(KickDrum, LouderWithVelocity) {
    KickDrum soft(static_cast<float>(kRate));
    KickDrum hard(static_cast<float>(kRate));
    const double soft_peak = test::peak(hit(soft, 4410, 0.25f));
    const double hard_peak = test::peak(hit(hard, 4410, 1.0f));
    // √velocity: a quarter velocity is half as loud at the start of the hit.
    EXPECT_NEAR(soft_peak / hard_peak, 0.5, 0.05);
}

// The click is noise high-passed at 8 kHz: alone it puts most of its energy above 8 kHz, and it is what
// brings that energy into a hit.
TEST(KickDrum, ClickPutsItsEnergyAbove8kHz) {
    KickConfig click_only = KickConfig::tight();
    click_only.sub = 0.0f;
    click_only.punch = 0.0f;
    click_only.noise_amount = 0.0f;
    click_only.overdrive = 0.0f;
    click_only.click = 1.0f;
    KickDrum kick(click_only, static_cast<float>(kRate));
    const auto click = hit(kick, 1024);
    EXPECT_GT(test::energy_share_above(click, 8000.0), 0.6);

    KickConfig with_click = KickConfig::tight();
    with_click.click = 1.0f;
    KickDrum clicky(with_click, static_cast<float>(kRate));
    KickDrum plain(KickConfig::tight(), static_cast<float>(kRate));
    const auto a = hit(clicky, 1024);
    const auto b = hit(plain, 1024);
    const double high_a = test::energy_share_above(a, 8000.0) * test::rms(a) * test::rms(a);
    const double high_b = test::energy_share_above(b, 8000.0) * test::rms(b) * test::rms(b);
    EXPECT_GT(high_a, 30.0 * high_b);  // about 15 dB more energy above 8 kHz, through the drive
}

// The noise generator is reseeded at every trigger and the click's noise depends only on the samples since
// the trigger, so with the drive bypassed (its memory is the only thing a hit leaves behind) every hit is the
// same, noise included.
TEST(KickDrum, EveryHitRepeatsTheSameSound) {
    KickConfig config = KickConfig::dirt();
    config.click = 1.0f;
    config.noise_amount = 0.8f;
    config.overdrive = 0.0f;
    KickDrum kick(config, static_cast<float>(kRate));
    const std::size_t spacing = static_cast<std::size_t>(0.3 * kRate);  // after the first hit has ended
    const auto out = test::render(kick, 2 * spacing, [&](std::size_t i) {
        if (i % spacing == 0) {
            kick.trigger_with_velocity(test::time_of(i), 0.8f);
        }
    });
    ASSERT_GT(test::peak(out), 0.1);
    for (std::size_t i = 0; i < spacing; ++i) {
        ASSERT_NEAR(out[i], out[spacing + i], 1e-5f) << i;
    }
}

TEST(KickDrum, OverdriveZeroBypassesTheDrive) {
    KickConfig a = KickConfig::tight();
    a.overdrive = 0.0f;
    a.feedback = 0.0f;
    KickConfig b = a;
    b.feedback = 1.0f;
    b.feedback_cutoff = 1.0f;
    KickDrum first(a, static_cast<float>(kRate));
    KickDrum second(b, static_cast<float>(kRate));
    EXPECT_EQ(hit(first, 8000), hit(second, 8000));
}

TEST(KickDrum, PhaseModRaisedAfterTheTriggerWaitsForTheNextHit) {
    KickConfig config = KickConfig::tight();
    config.phase_mod_amount = 0.0f;
    KickDrum reference(config, static_cast<float>(kRate));
    KickDrum raised(config, static_cast<float>(kRate));
    const auto expected = hit(reference, 400);
    const auto out = test::render(raised, 400, [&](std::size_t i) {
        if (i == 0) {
            raised.trigger_with_velocity(0.0, 1.0f);
            raised.set_phase_mod_amount(1.0f);
            raised.snap_params();
        }
    });
    EXPECT_EQ(out, expected);
}

TEST(KickDrum, IdleVoiceIsSilent) {
    KickDrum kick(static_cast<float>(kRate));
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(kick.tick(i / kRate), 0.0f);
    }
    EXPECT_FALSE(kick.active());
}

TEST(KickDrum, ParameterIndexAndModulationNames) {
    KickDrum kick(static_cast<float>(kRate));
    const KickConfig tight = KickConfig::tight();
    const std::array<float, 8> expected = {tight.frequency,
                                           tight.punch,
                                           tight.sub,
                                           tight.click,
                                           tight.oscillator_decay,
                                           tight.pitch_envelope_amount,
                                           tight.volume,
                                           0.5f};
    for (std::size_t i = 0; i < KickDrum::kParameterCount; ++i) {
        EXPECT_EQ(kick.parameter(i), expected[i]) << i;
    }
    EXPECT_FALSE(kick.parameter(8));
    kick.set_parameter(5, 1.5f);
    EXPECT_EQ(kick.parameter(5), 1.0f);
    kick.set_parameter(7, -0.2f);
    EXPECT_EQ(kick.parameter(7), 0.0f);
    EXPECT_FALSE(kick.modulate_parameter(5, 0.0f));  // the sweep depth is not modulatable
    EXPECT_TRUE(kick.modulate_parameter(7, 0.0f));
    EXPECT_EQ(kick.parameter(7), 0.5f);

    const auto names = kick.modulatable_parameters();
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names.front(), "frequency");
    EXPECT_EQ(names[6], "phase_mod_amount");
    EXPECT_EQ(names.back(), "tuning");
    EXPECT_FALSE(kick.parameter_range("pitch_envelope_amount"));
    const auto result = kick.apply_modulation("pitch_envelope_amount", 0.3f);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Unknown parameter: pitch_envelope_amount");
}

TEST(KickConfig, ConstructorsClampAndFillTheRest) {
    const KickConfig made = KickConfig::create(1.5f, -1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 2.0f);
    EXPECT_EQ(made.frequency, 1.0f);
    EXPECT_EQ(made.punch, 0.0f);
    EXPECT_EQ(made.volume, 1.0f);
    EXPECT_EQ(made.pitch_start_ratio, 0.222f);
    EXPECT_EQ(made.noise_cutoff, 0.198f);
    EXPECT_EQ(made.amp_decay_curve, 0.091f);
    std::array<float, 18> values{};
    values.fill(3.0f);
    values[4] = -2.0f;
    const KickConfig full = KickConfig::new_full(values);
    EXPECT_EQ(full.frequency, 1.0f);
    EXPECT_EQ(full.oscillator_decay, 0.0f);
    EXPECT_EQ(KickConfig::preset(0), KickConfig::tight());
    EXPECT_EQ(KickConfig::preset(3), KickConfig::dirt());
    EXPECT_FALSE(KickConfig::preset(4));
    EXPECT_EQ(KickConfig::default_config(), KickConfig::tight());
}

}  // namespace
}  // namespace velmo::instruments
