// The bass voice measured on its output: pitch of MIDI notes through both note paths, tuning and detune,
// velocity law, note length, parameters read at the trigger, overdrive bypass, the filter's limits,
// presets and blending, modulation, extremes and allocation-free ticking.

#include "instruments/bass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "instrument_measure.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::instruments {
namespace {

using test::dominant_frequency;
using test::midi_frequency;
using test::render;

// Each test builds a voice, renders it to a vector of samples through `play` or `render`, and
// judges mostly what comes out: pitch, level, length, exact equality or finiteness. Configs
// describe the 15 stored settings, while tuning lives only in the voice and must be set there.
// Setters move a parameter's target and the current value glides after it, so tests that need a
// setting at once call `snap_params` before the trigger. Some checks read targets, the filter or
// the drive stage directly where the sound would not show the number.
constexpr double kRate = 44100.0;

// The sine sub oscillator alone through an open filter, held for four seconds: the output is the pitch.
BassConfig pure_sub() {
    // Starts from the sub preset, so the pitch and whatever is not set below stay as that preset
    // has them. Tests that care about pitch set it themselves.
    BassConfig config = BassConfig::sub();
    config.osc_level = 0.0f;
    config.filter_cutoff = 1.0f;
    config.filter_env_amount = 0.0f;
    config.filter_resonance = 0.0f;
    // Full decay gives a 4 s envelope, longer than the one-second renders, so the pitch is
    // measured while the note still sounds.
    config.amp_decay = 1.0f;
    config.amp_decay_curve = 0.0f;
    return config;
}

std::vector<float> play(BassSynth& synth, std::size_t frames, float velocity = 1.0f) {
    return render(synth, frames, kRate, [&](std::size_t i) {
        if (i == 0) {
            synth.trigger_with_velocity(0.0, velocity);
        }
    });
}

TEST(Bass, MidiNotesSoundAtTheirFrequency) {
    struct Case {
        int note;
        double hz;
    };
    // The notes lie inside the 30 to 200 Hz span of the frequency parameter. Note 45, for example,
    // is 110 Hz and maps to (110 − 30) / 170 = 0.47.
    const Case cases[] = {{33, 55.0}, {40, 82.41}, {45, 110.0}, {38, 73.42}, {52, 164.81}};
    for (const auto& c : cases) {
        // The engine's step path: the frequency target from the note, a snap, then the trigger.
        BassSynth engine_path(pure_sub(), static_cast<float>(kRate));
        engine_path.set_frequency(BassSynth::frequency_value_for_note(static_cast<std::uint8_t>(c.note)));
        // The target alone would leave the current value gliding from the preset's pitch, and the
        // trigger at frame 0 could start on a wrong note.
        engine_path.snap_params();
        const auto out = play(engine_path, 44100);
        // Half a percent is about 9 cents, while a neighbouring semitone is 6 percent away, so a
        // note off by one fails.
        EXPECT_NEAR(test::zero_crossing_frequency(out, kRate), c.hz, c.hz * 0.005) << "note " << c.note;

        // The Instrument path, with the whole `sub` preset (sine, a little sawtooth, filter envelope): the
        // strongest line near the note is the note.
        BassSynth preset(BassConfig::sub(), static_cast<float>(kRate));
        // No snap follows here because `set_note` writes the current value as well as the target.
        preset.set_note(static_cast<std::uint8_t>(c.note));
        const auto full = play(preset, 44100);
        EXPECT_NEAR(dominant_frequency(full, kRate, c.hz * 0.9, c.hz * 1.1), c.hz, c.hz * 0.005)
            << "note " << c.note;
    }
}

TEST(Bass, DefaultPitchTuningAndDetune) {
    BassSynth synth(pure_sub(), static_cast<float>(kRate));
    synth.set_frequency(0.24f);  // the acid preset's pitch: 30 + 170 × 0.24 = 70.8 Hz
    synth.snap_params();
    EXPECT_NEAR(test::zero_crossing_frequency(play(synth, 44100), kRate), 70.8, 70.8 * 0.002);

    // The three pairs fit a ratio of 2^(2t − 1), one octave each way around 0.5: 0 halves the
    // pitch, 1 doubles it, and 0.75 gives 2^0.5 = 1.414.
    for (const auto& [tuning, ratio] :
         std::vector<std::pair<float, double>>{{0.0f, 0.5}, {1.0f, 2.0}, {0.75f, std::sqrt(2.0)}}) {
        BassSynth tuned(pure_sub(), static_cast<float>(kRate));
        tuned.set_frequency(0.5f);  // 115 Hz
        tuned.set_tuning(tuning);
        tuned.snap_params();
        EXPECT_NEAR(test::zero_crossing_frequency(play(tuned, 44100), kRate), 115.0 * ratio,
                    115.0 * ratio * 0.002)
            << tuning;
    }

    // The detuned oscillator alone, 30 cents above at full amount.
    BassConfig detuned = pure_sub();
    // With the sub silenced and the main oscillator already at 0 in `pure_sub`, the detuned
    // oscillator is the only source left to measure.
    detuned.sub_level = 0.0f;
    detuned.detune_level = 1.0f;
    detuned.detune_amount = 1.0f;
    detuned.frequency = 0.5f;
    BassSynth wide(detuned, static_cast<float>(kRate));
    // 30 cents are 30 / 1200 = 1/40 of an octave, so 115 Hz becomes about 117.01 Hz. The search
    // band also contains 115 Hz, so a missing detune would be found there and miss by 2 Hz.
    const double expected = 115.0 * std::pow(2.0, 1.0 / 40.0);
    EXPECT_NEAR(dominant_frequency(play(wide, 44100), kRate, 100.0, 130.0), expected, 0.1);
}

TEST(Bass, TuningSurvivesPresetsAndConfigs) {
    BassSynth synth(static_cast<float>(kRate));
    synth.set_tuning(0.9f);
    synth.set_config(BassConfig::stab());
    EXPECT_FLOAT_EQ(synth.params()[kBassTuning].target(), 0.9f);
    // The shape reaching the stab value proves that the config was taken, so the unchanged tuning
    // above does not come from an ignored call.
    EXPECT_FLOAT_EQ(synth.params()[kBassOscShape].target(), 0.9f);
}

TEST(Bass, VelocityScalesByItsSquareRoot) {
    BassSynth loud(static_cast<float>(kRate));
    BassSynth soft(static_cast<float>(kRate));
    const auto a = play(loud, 6000, 1.0f);
    const auto b = play(soft, 6000, 0.25f);
    // Two silent renders would pass the comparison below, so the loud one must first be audible.
    EXPECT_GT(test::peak(a), 0.05);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The square root of 0.25 is 0.5. Holding this sample by sample means velocity changes
        // only the level here, not the shape of the wave.
        ASSERT_NEAR(b[i], 0.5f * a[i], 1e-6f) << i;
    }
    // Velocity 0 is silent, but the voice still runs out on schedule.
    BassSynth silent(static_cast<float>(kRate));
    const auto quiet = play(silent, 2 * 44100, 0.0f);
    EXPECT_EQ(test::peak(quiet), 0.0);
    EXPECT_FALSE(silent.active());
}

TEST(Bass, NoteLengthFollowsAmpDecay) {
    struct Case {
        float amp_decay;
        double sounding;    // attack + decay
        double deactivate;  // plus the silent release
    };
    // The figures follow from a 2 ms attack, a decay of 0.05 + 3.95 × amp_decay seconds and a
    // release of a tenth of the decay. For 0.35 the decay is 0.05 + 1.3825 = 1.4325 s; for 0 the
    // note ends at 0.002 + 0.05 + 0.005 = 0.057 s.
    const Case cases[] = {
        {0.0f, 0.052, 0.057}, {1.0f, 4.002, 4.402}, {0.35f, 0.002 + 1.4325, 0.002 + 1.4325 * 1.1}};
    for (const auto& c : cases) {
        BassConfig config = pure_sub();
        config.amp_decay = c.amp_decay;
        BassSynth synth(config, static_cast<float>(kRate));
        // Ten extra milliseconds keep the moment of deactivation inside the render.
        const auto frames = static_cast<std::size_t>((c.deactivate + 0.01) * kRate);
        bool was_active_before_end = false;
        std::size_t became_inactive = 0;
        const auto out = render(synth, frames, kRate, [&](std::size_t i) {
            if (i == 0) {
                synth.trigger_with_velocity(0.0, 1.0f);
            } else if (synth.active()) {
                was_active_before_end = true;
            } else if (became_inactive == 0) {
                // Zero means "not yet seen", which is unambiguous because frame 0 is the trigger.
                // Only the first inactive frame is kept, and a voice that never stops leaves 0 and
                // fails the check below.
                became_inactive = i;
            }
        });
        EXPECT_TRUE(was_active_before_end);
        // Inactive once the release ends; the release itself starts on the first tick in the sustain stage.
        EXPECT_NEAR(became_inactive / kRate, c.deactivate, 3.0 / kRate) << c.amp_decay;
        // Rounded up and moved one frame on, so that the last sounding sample is outside the
        // range. For 0.052 s that is frame 2295, and from there the output must be exactly zero
        // although the voice is still active.
        const auto end_of_sound = static_cast<std::size_t>(std::ceil(c.sounding * kRate)) + 1;
        EXPECT_EQ(test::peak(out.data() + end_of_sound, out.size() - end_of_sound), 0.0) << c.amp_decay;
        // Guards the other side: the voice must still sound just before 90 percent of its length.
        // Even the shortest case gives frame 2063, so stepping back 400 frames stays inside the
        // buffer.
        const auto late = static_cast<std::size_t>(c.sounding * 0.9 * kRate);
        EXPECT_GT(test::peak(out.data() + late - 400, 400), 0.0) << c.amp_decay;
    }
}

TEST(Bass, ShapeParametersWaitForTheNextTrigger) {
    BassSynth reference(static_cast<float>(kRate));
    BassSynth changed(static_cast<float>(kRate));
    const auto a = render(reference, 20000, kRate, [&](std::size_t i) {
        if (i == 0) {
            reference.trigger_with_velocity(0.0, 1.0f);
        }
    });
    const auto b = render(changed, 20000, kRate, [&](std::size_t i) {
        if (i == 0) {
            changed.trigger_with_velocity(0.0, 1.0f);
        } else if (i == 100) {
            changed.set_frequency(0.9f);
            changed.set_amp_decay(0.0f);
            changed.set_amp_decay_curve(1.0f);
            changed.set_filter_env_decay(1.0f);
            changed.set_filter_env_curve(0.0f);
            // Without the snap the new values would only creep in, and a voice that read them
            // while sounding might differ too little or too late to be noticed.
            changed.snap_params();
        }
    });
    // The comparison is exact, so the running note must not use any of the five changed settings.
    EXPECT_EQ(a, b);
    // The next trigger takes them.
    changed.trigger_with_velocity(1.0, 1.0f);
    EXPECT_FLOAT_EQ(changed.base_frequency(), 30.0f + 170.0f * 0.9f);
}

TEST(Bass, OverdriveAtOrBelowThresholdLeavesTheSignalUntouched) {
    BassConfig clean = BassConfig::acid();
    clean.overdrive = 0.0f;
    BassConfig almost = clean;
    // This sits exactly on the threshold, which must still count as off.
    almost.overdrive = 0.001f;
    BassConfig driven = clean;
    driven.overdrive = 1.0f;
    BassSynth a(clean, static_cast<float>(kRate));
    BassSynth b(almost, static_cast<float>(kRate));
    BassSynth c(driven, static_cast<float>(kRate));
    const auto x = play(a, 8000);
    // Exact equality asks for a true bypass; a drive stage running at a very low setting would
    // already alter the low bits.
    EXPECT_EQ(x, play(b, 8000));
    const auto y = play(c, 8000);
    // Shows that the stage is in the signal path, so the equality above is not met merely because
    // overdrive does nothing.
    EXPECT_NE(x, y);
    EXPECT_FLOAT_EQ(c.drive_stage().get_drive(), 10.0f);
    EXPECT_TRUE(test::all_finite(y));
}

TEST(Bass, FilterCutoffIsLimitedBelow18KHzAndTheRateLimit) {
    // The limit fits the smaller of 18 kHz and 0.45 × rate: at 44100 the second is 19845, so 18000
    // wins; at 32000 it is 14400 and takes over.
    for (const auto& [rate, expected] :
         std::vector<std::pair<float, float>>{{44100.0f, 18000.0f}, {32000.0f, 14400.0f}}) {
        BassConfig config = BassConfig::acid();
        config.filter_cutoff = 1.0f;
        BassSynth synth(config, rate);
        synth.trigger_with_velocity(0.0, 1.0f);
        for (int i = 0; i < 100; ++i) {
            synth.tick(i / static_cast<double>(rate));
        }
        EXPECT_FLOAT_EQ(synth.filter().cutoff, expected) << rate;
    }
    EXPECT_THROW(BassSynth(40.0f), std::invalid_argument);
}

TEST(Bass, PresetsConfigsAndBlending) {
    // Comparing the optional itself with a config makes an empty preset fail the test instead of
    // being dereferenced.
    EXPECT_EQ(BassConfig::default_config(), BassConfig::acid());
    EXPECT_EQ(BassConfig::preset(0), BassConfig::acid());
    EXPECT_EQ(BassConfig::preset(1), BassConfig::sub());
    EXPECT_EQ(BassConfig::preset(2), BassConfig::reese());
    EXPECT_EQ(BassConfig::preset(3), BassConfig::stab());
    EXPECT_FALSE(BassConfig::preset(4).has_value());
    EXPECT_FLOAT_EQ(BassConfig::reese().detune_level, 0.8f);
    EXPECT_FLOAT_EQ(BassConfig::sub().volume, 0.85f);

    // Out-of-range input is clamped to 0 to 1 and NaN becomes 0. NaN never compares equal, so the
    // exact checks would catch one that slipped through.
    const auto made = BassConfig::make(2.0f, -1.0f, 0.5f, std::nanf(""), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f);
    EXPECT_EQ(made.frequency, 1.0f);
    EXPECT_EQ(made.sub_level, 0.0f);
    EXPECT_EQ(made.detune_level, 0.0f);

    // Sub level runs from 1.0 in `sub` to 0.4 in `acid`, so halfway is 0.7. Positions outside 0 to
    // 1, as below, give the nearer end exactly.
    const auto half = BassConfig::lerp(BassConfig::sub(), BassConfig::acid(), 0.5f);
    EXPECT_FLOAT_EQ(half.frequency, 0.21f);
    EXPECT_FLOAT_EQ(half.sub_level, 0.7f);
    EXPECT_EQ(BassConfig::lerp(BassConfig::sub(), BassConfig::acid(), -3.0f), BassConfig::sub());
    EXPECT_EQ(BassConfig::lerp(BassConfig::sub(), BassConfig::acid(), 7.0f), BassConfig::acid());
    const auto corners = dsp::blend_corners(BassConfig::acid(), BassConfig::sub(), BassConfig::reese(),
                                            BassConfig::stab(), 1.0f, 1.0f);
    EXPECT_EQ(corners, BassConfig::stab());

    // A new config glides; the parameter targets move, tuning does not.
    BassSynth synth(static_cast<float>(kRate));
    synth.set_config(BassConfig::sub());
    EXPECT_FLOAT_EQ(synth.params()[kBassSubLevel].target(), 1.0f);
    // No tick has run since `set_config`, so the current value is still that of the default acid
    // preset.
    EXPECT_FLOAT_EQ(synth.params()[kBassSubLevel].current(), 0.4f);
    EXPECT_FLOAT_EQ(synth.params()[kBassTuning].target(), 0.5f);
    // The 16 parameters have indices 0 to 15, so this is the first one out of range.
    synth.set_parameter(16, 0.2f);  // ignored
    synth.set_volume(std::nanf(""));
    // The NaN must leave the target where the sub preset put it.
    EXPECT_FLOAT_EQ(synth.params()[kBassVolume].target(), 0.85f);
}

TEST(Bass, ModulationByName) {
    BassSynth synth(static_cast<float>(kRate));
    const auto names = synth.modulatable_parameters();
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names.front(), "frequency");
    EXPECT_EQ(names.back(), "tuning");
    // The list has to follow the order of the parameter indices, because callers may use an index
    // to look up a name.
    EXPECT_EQ(names[kBassFilterEnvAmount], "filter_env_amount");
    for (const auto name : names) {
        const auto range = synth.parameter_range(name);
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(range->min, 0.0f);
        EXPECT_EQ(range->max, 1.0f);
    }
    struct Case {
        float value;
        float target;
    };
    // Modulation runs from −1 to 1 and maps to (v + 1) / 2, clamped. It sets the target rather
    // than adding to it: 0 gives 0.5 although the case before left the target at 1.
    for (const auto& c : {Case{-1.0f, 0.0f}, Case{1.0f, 1.0f}, Case{0.0f, 0.5f}, Case{-4.0f, 0.0f}}) {
        EXPECT_TRUE(synth.apply_modulation("volume", c.value).ok());
        EXPECT_FLOAT_EQ(synth.params()[kBassVolume].target(), c.target);
    }
    const auto refused = synth.apply_modulation("cutoff", 0.3f);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Unknown parameter: cutoff");
    EXPECT_FALSE(synth.parameter_range("cutoff").has_value());
    EXPECT_EQ(synth.modulatable(), &synth);

    // The note path: tuning() reports the frequency setting a note overrides, restore_tuning puts it back.
    const auto before = synth.tuning();
    ASSERT_TRUE(before.has_value());
    synth.set_note(45);
    // The current value is checked, not the target: a note takes hold without a glide, and so does
    // the restore below.
    EXPECT_NEAR(synth.params()[kBassFrequency].current(), (110.0f - 30.0f) / 170.0f, 1e-6f);
    synth.restore_tuning(*before);
    EXPECT_FLOAT_EQ(synth.params()[kBassFrequency].current(), *before);
}

TEST(Bass, FiniteOutputForPresetsAndParameterExtremes) {
    std::vector<BassConfig> configs = {BassConfig::sub(), BassConfig::acid(), BassConfig::stab(),
                                       BassConfig::reese()};
    std::array<float, kConfigFieldCount> ones{};
    ones.fill(1.0f);
    configs.push_back(BassConfig::from_values({}));
    configs.push_back(BassConfig::from_values(ones));
    // A fixed seed repeats the same settings on every run with a given standard library; the
    // distribution's mapping may differ between libraries.
    std::mt19937 random(21);
    std::uniform_int_distribution<int> corner(0, 1);
    for (int i = 0; i < 24; ++i) {
        std::array<float, kConfigFieldCount> values{};
        for (auto& value : values) {
            value = static_cast<float>(corner(random));
        }
        configs.push_back(BassConfig::from_values(values));
    }
    for (std::size_t c = 0; c < configs.size(); ++c) {
        // Tuning is not a config field, so both of its ends are tried separately with each config.
        for (const float tuning : {0.0f, 1.0f}) {
            BassSynth synth(configs[c], static_cast<float>(kRate));
            synth.set_tuning(tuning);
            synth.snap_params();
            const auto out = render(synth, 8000, kRate, [&](std::size_t i) {
                // Hits come every 45 ms, less than the shortest note of 52 ms, so each one after
                // the first lands on a voice that is still sounding.
                if (i % 2000 == 0) {
                    synth.trigger_with_velocity(i / kRate, 1.0f);
                }
            });
            ASSERT_TRUE(test::all_finite(out)) << "config " << c << " tuning " << tuning;
            // A bound against runaway feedback or gain, far above a normal level.
            EXPECT_LT(test::peak(out), 20.0) << "config " << c;
        }
    }
}

TEST(Bass, TriggeringAndTickingAllocateNothing) {
    BassSynth synth(BassConfig::reese(), static_cast<float>(kRate));
    float sum = 0.0f;
    // Opened after the voice is built, so allocations in the constructor are not counted.
    test::AllocationScope scope;
    for (std::size_t i = 0; i < 30000; ++i) {
        if (i % 7000 == 0) {
            synth.set_note(static_cast<std::uint8_t>(33 + i / 7000));
            synth.trigger_with_velocity(i / kRate, 1.0f);
        }
        // Summing uses each sample, so the ticks have a visible result, and one NaN or infinity
        // would carry through to the check at the end.
        sum += synth.tick(i / kRate);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace velmo::instruments
