// The step sequencer is measured against the transport it follows: each step must fire on the sample that
// its position on the grid gives (round(k × samples per step) from the start), with swing, after a start at a
// fractional beat, across tempo changes and after hours of beats.

#include "instruments/sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/alloc_hook.h"

namespace velmo::instruments {
namespace {

constexpr float kRate = 44100.0f;

std::vector<std::uint8_t> all_active(std::size_t count = 16) {
    return std::vector<std::uint8_t>(count, 1);
}

struct Fire {
    std::uint64_t tick;  // ticks since the measurement began
    std::uint64_t step;
};

// Ticks `ticks` times and records which step fired on which tick.
std::vector<Fire> run(Sequencer& sequencer, std::uint64_t ticks) {
    std::vector<Fire> fires;
    for (std::uint64_t i = 0; i < ticks; ++i) {
        if (sequencer.tick_with_settings()) {
            fires.push_back({i, sequencer.last_played_step()});
        }
    }
    return fires;
}

// Sixteenth-note length in samples as the sequencer defines it (single precision).
double step_length(float bpm) {
    return static_cast<double>(60.0f / bpm * 0.25f * kRate);
}

// Settles the swing at `value` (it glides only while running), then puts the sequencer back at step 0.
void settle_swing(Sequencer& sequencer, float value) {
    sequencer.set_swing(value);
    sequencer.start_now();
    for (int i = 0; i < 44100 && !sequencer.swing().settled(); ++i) {
        sequencer.tick_with_settings();
    }
    ASSERT_TRUE(sequencer.swing().settled());
    sequencer.reset();
}

TEST(Sequencer, NewSequencerIsStoppedWithSixteenInactiveSteps) {
    Sequencer sequencer = Sequencer::new_named("kick", 120.0f, kRate);
    EXPECT_EQ(sequencer.name(), "kick");
    EXPECT_EQ(sequencer.step_count(), 16u);
    EXPECT_FALSE(sequencer.running());
    EXPECT_FLOAT_EQ(sequencer.samples_per_step(), 5512.5f);
    EXPECT_FLOAT_EQ(sequencer.swing().target(), 0.5f);
    EXPECT_EQ(sequencer.pattern(), std::vector<std::uint8_t>(16, 0));
    EXPECT_FALSE(sequencer.displayed_step().has_value());
    // Stopped: ticks only count samples.
    EXPECT_TRUE(run(sequencer, 1000).empty());
    EXPECT_EQ(sequencer.sample_counter(), 1000u);
}

TEST(Sequencer, RefusesAnUnusableTempoOrRate) {
    EXPECT_THROW(Sequencer::new_named("x", 0.0f, kRate), std::invalid_argument);
    EXPECT_THROW(Sequencer::new_named("x", NAN, kRate), std::invalid_argument);
    EXPECT_THROW(Sequencer::new_named("x", 120.0f, -1.0f), std::invalid_argument);
}

// Each step fires on round(k × samples per step) after a start, at several tempos, straight.
TEST(Sequencer, StepsFireOnTheGridAtSeveralTempos) {
    for (const float bpm : {120.0f, 90.0f, 133.0f, 174.5f, 61.0f}) {
        SCOPED_TRACE(bpm);
        Sequencer sequencer = Sequencer::from_pattern(all_active(), "kick", bpm, kRate);
        sequencer.start_now();
        const double length = step_length(bpm);
        const auto fires = run(sequencer, static_cast<std::uint64_t>(length * 40));
        ASSERT_GE(fires.size(), 40u);
        for (std::size_t k = 0; k < fires.size(); ++k) {
            EXPECT_EQ(fires[k].tick, static_cast<std::uint64_t>(std::round(k * length))) << "step " << k;
            EXPECT_EQ(fires[k].step, k % 16);
        }
    }
}

TEST(Sequencer, At120BpmStepsAlternate5513And5512Samples) {
    Sequencer sequencer = Sequencer::from_pattern(all_active(), "kick", 120.0f, kRate);
    sequencer.start_now();
    const auto fires = run(sequencer, 30000);
    ASSERT_GE(fires.size(), 5u);
    EXPECT_EQ(fires[0].tick, 0u);
    EXPECT_EQ(fires[1].tick, 5513u);   // 5,512.5 rounds away from zero
    EXPECT_EQ(fires[2].tick, 11025u);  // exactly two steps: back on the grid
    EXPECT_EQ(fires[3].tick, 16538u);
    EXPECT_EQ(fires[4].tick, 22050u);  // one beat
}

struct SwingCase {
    float swing;
    std::vector<std::uint64_t> boundaries;  // first five fire ticks
};

// Swing delays the odd steps by (swing − 0.5) × 2 steps; the even steps stay on the straight grid.
TEST(Sequencer, SwingDelaysTheOddStepsExactly) {
    const std::vector<SwingCase> cases = {
        {0.75f, {0, 8269, 11025, 19294, 22050}},  // 5,512.5 + 2,756.25 rounded; 16,537.5 + 2,756.25 rounded
        {1.0f, {0, 11025, 11026, 22050, 22051}},  // odd step two lengths late, the even one on the next tick
        {0.0f, {0, 1, 11025, 11026, 22050}},      // odd step on the tick after the even one
        {0.5f, {0, 5513, 11025, 16538, 22050}},
    };
    for (const SwingCase& c : cases) {
        SCOPED_TRACE(c.swing);
        Sequencer sequencer = Sequencer::from_pattern(all_active(), "hihat", 120.0f, kRate);
        settle_swing(sequencer, c.swing);
        const auto fires = run(sequencer, 22100);
        ASSERT_GE(fires.size(), c.boundaries.size());
        for (std::size_t k = 0; k < c.boundaries.size(); ++k) {
            EXPECT_EQ(fires[k].tick, c.boundaries[k]) << "step " << k;
            EXPECT_EQ(fires[k].step, k);
        }
    }
}

// With swing at several tempos, every even step stays exactly on the straight grid and every odd step sits
// its swing offset behind it, however long the pattern runs.
TEST(Sequencer, SwungGridDoesNotWanderAtSeveralTempos) {
    for (const float bpm : {120.0f, 97.0f, 140.0f}) {
        SCOPED_TRACE(bpm);
        Sequencer sequencer = Sequencer::from_pattern(all_active(), "snare", bpm, kRate);
        settle_swing(sequencer, 0.66f);
        const double length = step_length(bpm);
        const auto fires = run(sequencer, static_cast<std::uint64_t>(length * 200));
        ASSERT_GE(fires.size(), 199u);
        const double offset = static_cast<double>((0.66f - 0.5f) * 2.0f * static_cast<float>(length));
        for (std::size_t k = 0; k < fires.size(); ++k) {
            const double expected = k * length + (k % 2 == 1 ? offset : 0.0);
            EXPECT_EQ(fires[k].tick, static_cast<std::uint64_t>(std::round(expected))) << "step " << k;
        }
    }
}

// A start at beat 1.3 fires step 5 at once with 0.2 of it played, and every later step lands where the
// transport (which started at beat 1.3 on the same sample) reaches that step, within rounding to a sample.
TEST(Sequencer, StartAtAFractionalBeatKeepsTheTransportGrid) {
    for (const float bpm : {120.0f, 101.0f}) {
        SCOPED_TRACE(bpm);
        Sequencer sequencer = Sequencer::from_pattern(all_active(), "kick", bpm, kRate);
        sequencer.start_at_beat(1.3);
        const double length = step_length(bpm);
        EXPECT_EQ(sequencer.current_step(), 5u);
        EXPECT_EQ(sequencer.sample_counter(), static_cast<std::uint64_t>(length * (5.2 - 5.0)));
        const auto fires = run(sequencer, static_cast<std::uint64_t>(length * 100));
        ASSERT_GE(fires.size(), 99u);
        EXPECT_EQ(fires[0].tick, 0u);
        EXPECT_EQ(fires[0].step, 5u);
        for (std::size_t i = 1; i < fires.size(); ++i) {
            const double transport = (5.0 + i - 5.2) * length;  // samples from the start to step 5 + i
            EXPECT_LE(std::fabs(static_cast<double>(fires[i].tick) - transport), 1.0) << "fire " << i;
            EXPECT_EQ(fires[i].step, (5 + i) % 16);
        }
    }
}

// Hours of beats: after 10^9 samples at 120 BPM every step has fired exactly on round(k × 5,512.5).
TEST(Sequencer, NoDriftFromTheTransportOverHours) {
    Sequencer sequencer = Sequencer::from_pattern(all_active(), "kick", 120.0f, kRate);
    sequencer.start_now();
    // Six hours of samples; sanitizer builds, ten times slower per tick, walk the first 38 minutes of them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr std::uint64_t kTicks = 100'000'000;
#else
    constexpr std::uint64_t kTicks = 1'000'000'000;
#endif
    std::uint64_t fired = 0;
    std::uint64_t mismatches = 0;
    std::uint64_t last_tick = 0;
    for (std::uint64_t i = 0; i < kTicks; ++i) {
        if (sequencer.tick_with_settings()) {
            if (i != static_cast<std::uint64_t>(std::round(static_cast<double>(fired) * 5512.5))) {
                ++mismatches;
            }
            ++fired;
            last_tick = i;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(fired, static_cast<std::uint64_t>(std::floor((kTicks - 1) / 5512.5)) + 1);
    // The transport's beat at the last step equals the sequencer's, to the sample.
    EXPECT_NEAR(static_cast<double>(last_tick) / 22050.0, (fired - 1) / 4.0, 0.5 / 22050.0 + 1e-9);
}

TEST(Sequencer, InactiveStepsReportNothingButTheGridMovesOn) {
    const std::vector<std::uint8_t> pattern = {1, 0, 0, 0, 1, 0, 0, 0};
    Sequencer sequencer = Sequencer::from_pattern(pattern, "kick", 120.0f, kRate);
    sequencer.start_now();
    std::vector<std::uint64_t> fired;
    for (std::uint64_t i = 0; i < 5512 * 3; ++i) {  // up to just before step 3
        if (sequencer.tick_with_settings()) {
            fired.push_back(i);
        }
    }
    EXPECT_EQ(fired, std::vector<std::uint64_t>{0});
    EXPECT_EQ(sequencer.last_played_step(), 2u);  // steps 1 and 2 passed silently
    EXPECT_EQ(sequencer.displayed_step(), std::optional<std::uint64_t>{2});
}

TEST(Sequencer, TriggersCarryVelocityNoteAndBlend) {
    Sequencer sequencer = Sequencer::from_pattern(all_active(4), "bass", 120.0f, kRate);
    sequencer.set_step_with_settings(0, 1, {0.25f, SequencerBlendSetting{0.3f, 0.9f}, std::uint8_t{45}});
    sequencer.set_step_with_velocity(1, 1, 1.7f);
    sequencer.start_now();
    const auto first = sequencer.tick_with_settings();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "bass");
    EXPECT_FLOAT_EQ(first->velocity, 0.25f);
    EXPECT_EQ(first->note, std::optional<std::uint8_t>{45});
    ASSERT_TRUE(first->blend);
    EXPECT_FLOAT_EQ(first->blend->x, 0.3f);
    EXPECT_FLOAT_EQ(first->blend->y, 0.9f);
    std::optional<SequencerHit> second;
    while (!second) {
        second = sequencer.tick();
    }
    EXPECT_EQ(second->name, "bass");
    EXPECT_FLOAT_EQ(second->velocity, 1.0f);  // 1.7 clamped
}

TEST(Sequencer, StepEditsClampAndIgnoreOutOfRangeIndices) {
    Sequencer sequencer = Sequencer::new_named("hihat", 120.0f, kRate);
    sequencer.set_step_blend(3, 1.4f, -0.2f);
    EXPECT_EQ(sequencer.steps()[3].blend, (SequencerBlendSetting{1.0f, 0.0f}));
    sequencer.set_step_velocity(2, -3.0f);
    EXPECT_FLOAT_EQ(sequencer.steps()[2].velocity, 0.0f);
    const auto before = std::vector<SequencerStep>(sequencer.steps().begin(), sequencer.steps().end());
    sequencer.set_step_velocity(16, 0.5f);
    sequencer.set_step_blend(99, 0.5f, 0.5f);
    sequencer.set_step_with_settings(16, 1, {0.5f, std::nullopt, std::nullopt});
    EXPECT_EQ(std::vector<SequencerStep>(sequencer.steps().begin(), sequencer.steps().end()), before);

    // Settings never remove a note or a blend; absent parts leave the step as it was.
    sequencer.set_step_with_settings(3, 1, {std::nullopt, std::nullopt, std::uint8_t{60}});
    sequencer.set_step_with_settings(3, 0, {});
    EXPECT_EQ(sequencer.steps()[3].note, std::optional<std::uint8_t>{60});
    EXPECT_TRUE(sequencer.steps()[3].blend.has_value());
    EXPECT_EQ(sequencer.steps()[3].active, 0);

    EXPECT_EQ(SequencerStep::with_velocity(1, 2.0f).velocity, 1.0f);
    const auto unclamped =
        SequencerStep::with_velocity_and_blend(1, 0.5f, SequencerBlendSetting{3.0f, -1.0f});
    EXPECT_EQ(unclamped.blend, (SequencerBlendSetting{3.0f, -1.0f}));
}

TEST(Sequencer, NotePatternSetsAndClearsNotes) {
    Sequencer sequencer = Sequencer::new_named("bass", 120.0f, kRate);
    const std::vector<std::uint8_t> notes = {36, 255, 48};
    sequencer.set_step_with_settings(1, 0, {std::nullopt, std::nullopt, std::uint8_t{40}});
    sequencer.set_step_with_settings(5, 0, {std::nullopt, std::nullopt, std::uint8_t{41}});
    sequencer.set_note_pattern(notes);
    EXPECT_EQ(sequencer.steps()[0].note, std::optional<std::uint8_t>{36});
    EXPECT_FALSE(sequencer.steps()[1].note.has_value());
    EXPECT_EQ(sequencer.steps()[2].note, std::optional<std::uint8_t>{48});
    EXPECT_EQ(sequencer.steps()[5].note, std::optional<std::uint8_t>{41});  // beyond the bytes: kept
}

TEST(Sequencer, ReplacingThePatternKeepsTheCurrentStepInRange) {
    for (const std::uint64_t start_step : {12u, 5u}) {
        Sequencer sequencer = Sequencer::from_pattern(all_active(), "kick", 120.0f, kRate);
        sequencer.start_at_beat(start_step / 4.0);
        ASSERT_EQ(sequencer.current_step(), start_step);
        sequencer.set_pattern(all_active(8));
        EXPECT_EQ(sequencer.current_step(), start_step < 8 ? start_step : 0u);
        EXPECT_EQ(sequencer.last_played_step(), start_step);
        EXPECT_EQ(sequencer.pattern(), all_active(8));
    }
}

TEST(Sequencer, AnEmptySequencerNeverTriggers) {
    Sequencer sequencer({}, "tom", 120.0f, kRate);
    sequencer.start_now();
    sequencer.start_at_beat(3.7);
    sequencer.seek_to_beat(1.0);
    EXPECT_TRUE(run(sequencer, 50000).empty());
    EXPECT_EQ(sequencer.step_after(100000), 0u);
}

TEST(Sequencer, StopKeepsThePositionAndStartNowFiresTheCurrentStep) {
    Sequencer sequencer = Sequencer::from_pattern(all_active(), "kick", 120.0f, kRate);
    sequencer.start_now();
    run(sequencer, 6000);  // steps 0 and 1 fired
    sequencer.stop();
    EXPECT_EQ(sequencer.current_step(), 2u);
    EXPECT_TRUE(run(sequencer, 20000).empty());
    EXPECT_EQ(sequencer.current_step(), 2u);
    EXPECT_FALSE(sequencer.displayed_step());
    sequencer.start_now();
    const auto fires = run(sequencer, 12000);
    ASSERT_EQ(fires.size(), 3u);
    EXPECT_EQ(fires[0].tick, 0u);
    EXPECT_EQ(fires[0].step, 2u);
    EXPECT_EQ(fires[1].tick, 5513u);  // the grid runs on from the restart
    EXPECT_EQ(fires[2].tick, 11025u);
}

TEST(Sequencer, ResetReturnsToStepZeroAndKeepsRunning) {
    Sequencer sequencer = Sequencer::from_pattern(all_active(), "kick", 120.0f, kRate);
    sequencer.start_now();
    run(sequencer, 30000);
    sequencer.reset();
    EXPECT_TRUE(sequencer.running());
    EXPECT_EQ(sequencer.sample_counter(), 0u);
    EXPECT_EQ(sequencer.current_step(), 0u);
    const auto fires = run(sequencer, 6000);
    ASSERT_EQ(fires.size(), 2u);
    EXPECT_EQ(fires[0].step, 0u);
    EXPECT_EQ(fires[1].tick, 5513u);
}

// A running sequencer sought to a fractional beat reads that beat back, does not repeat the step it is in,
// and fires the following steps where the transport reaches them.
TEST(Sequencer, SeekWhileRunningReadsTheBeatAndStaysOnTheGrid) {
    Sequencer sequencer = Sequencer::from_pattern(all_active(), "kick", 120.0f, kRate);
    sequencer.start_now();
    run(sequencer, 3000);
    sequencer.seek_to_beat(4.625);  // step 18 → 2 (mod 16), half of it played
    EXPECT_EQ(sequencer.current_step(), 2u);
    EXPECT_EQ(sequencer.last_played_step(), 2u);
    EXPECT_NEAR(sequencer.beat_position(), 4.625 - 4.0, 0.001);  // step indices wrap at 16 steps = 4 beats
    const auto fires = run(sequencer, 5512 * 3);
    ASSERT_GE(fires.size(), 2u);
    EXPECT_EQ(fires[0].step, 3u);
    EXPECT_NEAR(static_cast<double>(fires[0].tick), 0.5 * 5512.5, 1.0);
    EXPECT_NEAR(static_cast<double>(fires[1].tick), 1.5 * 5512.5, 1.0);
    EXPECT_EQ(fires[1].step, 4u);
}

TEST(Sequencer, SeekExactlyOntoAStepFiresIt) {
    Sequencer sequencer = Sequencer::from_pattern(all_active(), "kick", 120.0f, kRate);
    sequencer.start_now();
    run(sequencer, 3000);
    sequencer.seek_to_beat(2.0);
    EXPECT_DOUBLE_EQ(sequencer.beat_position(), 2.0);
    const auto fires = run(sequencer, 6000);
    ASSERT_EQ(fires.size(), 2u);
    EXPECT_EQ(fires[0].tick, 0u);
    EXPECT_EQ(fires[0].step, 8u);
    EXPECT_EQ(fires[1].tick, 5513u);
}

// A seek while stopped followed by a start: the step the beat lies in sounds at once, the rest on the grid
// of the sought beat, however long the sequencer waited in between.
TEST(Sequencer, SeekWhileStoppedThenStartKeepsTheSoughtGrid) {
    Sequencer sequencer = Sequencer::from_pattern(all_active(), "kick", 120.0f, kRate);
    sequencer.seek_to_beat(0.3);  // step 1, 0.2 of it played
    EXPECT_TRUE(run(sequencer, 7777).empty());
    sequencer.start_now();
    const auto fires = run(sequencer, 12000);
    ASSERT_GE(fires.size(), 2u);
    EXPECT_EQ(fires[0].tick, 0u);
    EXPECT_EQ(fires[0].step, 1u);
    EXPECT_NEAR(static_cast<double>(fires[1].tick), 0.8 * 5512.5, 1.0);
    EXPECT_EQ(fires[1].step, 2u);
}

// A tempo change bends the grid where it happens: the beat position is continuous and the following steps
// are spaced at the new tempo from there.
TEST(Sequencer, TempoChangeContinuesFromTheCurrentPosition) {
    Sequencer sequencer = Sequencer::from_pattern(all_active(), "kick", 120.0f, kRate);
    sequencer.start_now();
    run(sequencer, 2756);  // half of step 0 played (5,512.5 / 2 = 2,756.25)
    sequencer.set_tempo(60.0f);
    EXPECT_FLOAT_EQ(sequencer.bpm(), 60.0f);
    EXPECT_FLOAT_EQ(sequencer.samples_per_step(), 11025.0f);
    const auto fires = run(sequencer, 30000);
    ASSERT_GE(fires.size(), 2u);
    // The remaining half step at the new tempo: (1 − 2,756 / 5,512.5) × 11,025 = 5,513 samples.
    EXPECT_NEAR(static_cast<double>(fires[0].tick), (1.0 - 2756.0 / 5512.5) * 11025.0, 1.0);
    EXPECT_EQ(fires[0].step, 1u);
    EXPECT_NEAR(static_cast<double>(fires[1].tick - fires[0].tick), 11025.0, 1.0);
    sequencer.set_tempo(NAN);
    sequencer.set_tempo(-5.0f);
    EXPECT_FLOAT_EQ(sequencer.bpm(), 60.0f);
}

TEST(Sequencer, BeatPositionAndStepAfter) {
    Sequencer sequencer = Sequencer::from_pattern(all_active(), "kick", 120.0f, kRate);
    sequencer.start_now();
    run(sequencer, 5513 * 5 + 2756);  // step 5 fired at 27,563 (round(5 × 5,512.5)), halfway through it
    EXPECT_EQ(sequencer.last_played_step(), 5u);
    EXPECT_NEAR(sequencer.beat_position(), 1.375, 0.002);
    EXPECT_EQ(sequencer.step_after(0), 5u);
    EXPECT_EQ(sequencer.step_after(5513 * 3), 8u);
    EXPECT_EQ(sequencer.step_after(5513 * 16), 5u);  // wraps at the step count
}

// Skipping the ticks that fire nothing, in runs as long as quiet_ticks allows (capped like an engine's
// block), must leave every step on the tick where ticking one by one puts it, through a swing glide, a
// stop, a seek and a tempo change.
TEST(Sequencer, SkippingQuietTicksFiresEveryStepOnItsTick) {
    std::vector<std::uint8_t> pattern(16, 0);
    pattern[1] = pattern[4] = pattern[6] = pattern[11] = pattern[13] = pattern[15] = 1;
    Sequencer ticked = Sequencer::from_pattern(pattern, "kick", 131.0f, kRate);
    Sequencer skipped = ticked;
    const auto change = [](Sequencer& sequencer, std::uint64_t tick) {
        if (tick == 1000) {
            sequencer.set_swing(0.7f);
            sequencer.start_now();
        } else if (tick == 60000) {
            sequencer.stop();
        } else if (tick == 90000) {
            sequencer.seek_to_beat(3.41);
        } else if (tick == 110000) {
            sequencer.start_now();
        } else if (tick == 130000) {
            sequencer.set_tempo(87.0f);
        }
    };
    std::vector<Fire> ticked_fires;
    std::vector<Fire> skipped_fires;
    constexpr std::uint64_t kTicks = 400000;
    for (std::uint64_t i = 0; i < kTicks; ++i) {
        change(ticked, i);
        if (ticked.tick_with_settings()) {
            ticked_fires.push_back({i, ticked.last_played_step()});
        }
    }
    std::uint64_t skips = 0;
    for (std::uint64_t i = 0; i < kTicks;) {
        change(skipped, i);
        // Never skip over a tick where the scene changes something.
        const std::uint64_t next_change = i < 1000     ? 1000
                                          : i < 60000  ? 60000
                                          : i < 90000  ? 90000
                                          : i < 110000 ? 110000
                                                       : 130000;
        const std::uint64_t room = (i < 130000 ? next_change : kTicks) - i;
        const std::uint64_t quiet = std::min({skipped.quiet_ticks(), room, std::uint64_t{64}});
        if (quiet > 0) {
            skipped.skip_quiet_ticks(quiet);
            i += quiet;
            ++skips;
            continue;
        }
        if (skipped.tick_with_settings()) {
            skipped_fires.push_back({i, skipped.last_played_step()});
        }
        ++i;
    }
    EXPECT_GT(skips, 1000u);
    ASSERT_GT(ticked_fires.size(), 15u);
    ASSERT_EQ(skipped_fires.size(), ticked_fires.size());
    for (std::size_t k = 0; k < ticked_fires.size(); ++k) {
        EXPECT_EQ(skipped_fires[k].tick, ticked_fires[k].tick) << "fire " << k;
        EXPECT_EQ(skipped_fires[k].step, ticked_fires[k].step) << "fire " << k;
    }
    EXPECT_EQ(skipped.sample_counter(), ticked.sample_counter());
    EXPECT_EQ(skipped.next_boundary(), ticked.next_boundary());
    EXPECT_EQ(skipped.beat_position(), ticked.beat_position());
    EXPECT_EQ(skipped.swing().current(), ticked.swing().current());
}

TEST(Sequencer, TickingAllocatesNothing) {
    Sequencer sequencer = Sequencer::from_pattern(all_active(), "kick", 120.0f, kRate);
    sequencer.set_step_with_settings(3, 1, {0.5f, SequencerBlendSetting{0.2f, 0.2f}, std::uint8_t{50}});
    sequencer.set_swing(0.6f);
    std::uint64_t fired = 0;
    {
        test::AllocationScope scope;
        sequencer.start_now();
        for (int i = 0; i < 200000; ++i) {
            if (sequencer.tick_with_settings()) {
                ++fired;
            }
        }
        sequencer.seek_to_beat(1.7);
        sequencer.set_tempo(97.0f);
        for (int i = 0; i < 50000; ++i) {
            if (sequencer.tick()) {
                ++fired;
            }
        }
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.releases(), 0u);
    }
    EXPECT_GT(fired, 30u);
}

}  // namespace
}  // namespace velmo::instruments
