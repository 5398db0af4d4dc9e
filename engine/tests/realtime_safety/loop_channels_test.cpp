// The loop mixer's render path under the RealtimeSanitizer: four loop channels play with the application's
// four effects each (low-pass, tube saturation, delay, spring reverb), two at fixed speed and two
// time-stretched to the session tempo, while queued swaps land at their swap points, effect chains change,
// pitch modes switch, the loop windows move and loops play from between samples. Everything is posted from
// the control side between the scopes; inside them only blocks render.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "realtime_harness.h"
#include "render_scenarios.h"

namespace velmo::test {
namespace {

constexpr std::array<std::uint32_t, 4> kApplicationEffects = {0, 2, 1, 6};
constexpr std::uint32_t kFixedSpeed = 0;
constexpr std::uint32_t kTimeStretch = 2;
// Swaps land at the next quarter of the loop window.
constexpr std::uint32_t kSwapPoints = 4;

// One channel's material: what it plays first and what each swap brings, at which rate and source tempo.
struct LoopMaterial {
    std::uint32_t pitch_mode;
    std::uint32_t channels;
    float sample_rate;
    float source_bpm;
    double frequency;
};

// Channels 0 and 1 at fixed speed, 2 and 3 stretched from 100 and 140 BPM to the session's 120. Channel 1
// and 3's swaps bring 48 kHz material, which plays at a read rate other than 1.
constexpr std::array<LoopMaterial, 4> kFirstLoops = {{
    {kFixedSpeed, 1, kSampleRate, 120.0f, 220.0},
    {kFixedSpeed, 2, kSampleRate, 120.0f, 330.0},
    {kTimeStretch, 1, kSampleRate, 100.0f, 440.0},
    {kTimeStretch, 2, kSampleRate, 140.0f, 550.0},
}};
constexpr std::array<LoopMaterial, 4> kSwapLoops = {{
    {kFixedSpeed, 2, kSampleRate, 120.0f, 247.0},
    {kFixedSpeed, 1, 48000.0f, 120.0f, 370.0},
    {kTimeStretch, 2, kSampleRate, 90.0f, 494.0},
    {kTimeStretch, 1, 48000.0f, 150.0f, 587.0},
}};

// One bar at the material's source tempo, so the loop holds the same music whatever its tempo.
std::vector<float> bar_of(const LoopMaterial& material) {
    const auto frames = static_cast<std::size_t>(4.0 * 60.0 / material.source_bpm * material.sample_rate);
    return tone_loop(frames, material.channels, material.frequency, material.sample_rate);
}

std::uint32_t frames_of(const std::vector<float>& samples, const LoopMaterial& material) {
    return static_cast<std::uint32_t>(samples.size() / material.channels);
}

// The application's chain with settings that make every effect work (a resonant filter, drive, echoes
// that feed back, a reverb tail).
void switch_effects_on(EngineHandle* engine, std::uint32_t channel) {
    velmo_engine_loop_effect_set_param(engine, channel, 0, 0, 6000.0f);
    velmo_engine_loop_effect_set_param(engine, channel, 0, 1, 0.4f);
    velmo_engine_loop_effect_set_param(engine, channel, 1, 0, 0.7f);
    velmo_engine_loop_effect_set_param(engine, channel, 1, 2, 0.5f);
    velmo_engine_loop_effect_set_param(engine, channel, 2, 1, 0.6f);
    velmo_engine_loop_effect_set_param(engine, channel, 2, 2, 0.4f);
    velmo_engine_loop_effect_set_param(engine, channel, 3, 0, 0.8f);
    velmo_engine_loop_effect_set_param(engine, channel, 3, 1, 0.5f);
}

void install_effects(EngineHandle* engine, std::uint32_t channel) {
    for (const std::uint32_t id : kApplicationEffects) {
        ASSERT_GE(velmo_engine_loop_effect_add(engine, channel, id), 0);
    }
    switch_effects_on(engine, channel);
}

void load_loops(EngineHandle* engine) {
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        const LoopMaterial& material = kFirstLoops[channel];
        const std::vector<float> samples = bar_of(material);
        ASSERT_TRUE(velmo_engine_loop_load(engine, channel, samples.data(), frames_of(samples, material),
                                           material.channels, material.sample_rate));
        velmo_engine_loop_set_source_bpm(engine, channel, material.source_bpm);
        velmo_engine_loop_set_pitch_mode(engine, channel, material.pitch_mode);
        velmo_engine_loop_set_playing(engine, channel, true);
        install_effects(engine, channel);
    }
}

// Queues the next swap on every channel; true when all four were accepted.
bool queue_swaps(EngineHandle* engine) {
    bool queued = true;
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        const LoopMaterial& material = kSwapLoops[channel];
        const std::vector<float> samples = bar_of(material);
        queued = velmo_engine_loop_queue_swap(engine, channel, samples.data(), frames_of(samples, material),
                                              material.channels, kSwapPoints, material.sample_rate,
                                              material.source_bpm) &&
                 queued;
    }
    return queued;
}

std::array<std::uint32_t, 4> swaps_completed(const EngineHandle* engine) {
    std::array<std::uint32_t, 4> counts{};
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        counts[channel] = velmo_engine_loop_swaps_completed(engine, channel);
    }
    return counts;
}

// The longest loop (one bar at 90 BPM, about 2.7 s) passes all its swap points in 3 s, even stretched.
constexpr std::uint64_t kFramesPerRound = 3 * 44100;

// What the control side changes before one round of blocks; the render side takes it up inside the scope.
enum class Change { swaps_only, effects_and_windows, switch_off, switch_on, pitch_modes, chain_edits };

void post_changes(EngineHandle* engine, Change change) {
    switch (change) {
        case Change::swaps_only:
            break;
        case Change::effects_and_windows:
            for (std::uint32_t channel = 0; channel < 4; ++channel) {
                velmo_engine_loop_effect_set_param(engine, channel, 0, 0, 2500.0f + 500.0f * channel);
                velmo_engine_loop_effect_set_param(engine, channel, 2, 0, static_cast<float>(channel));
                velmo_engine_loop_set_gain(engine, channel, 0.6f + 0.1f * channel);
            }
            velmo_engine_loop_set_start(engine, 0, 0.125f);
            velmo_engine_loop_set_end(engine, 0, 0.875f);
            velmo_engine_loop_set_position(engine, 1, 0.5f);
            velmo_engine_loop_set_speed(engine, 1, 1.25f);
            velmo_engine_loop_set_mute(engine, 2, true);
            velmo_engine_loop_set_solo(engine, 3, true);
            break;
        case Change::switch_off:
            // Channels 0 and 1 switch all four effects off, as the application does: their slots then pass
            // the audio on without running.
            for (std::uint32_t channel = 0; channel < 2; ++channel) {
                velmo_engine_loop_effect_set_param(engine, channel, 0, 0, 20000.0f);
                velmo_engine_loop_effect_set_param(engine, channel, 0, 1, 0.0f);
                velmo_engine_loop_effect_set_param(engine, channel, 1, 2, 0.0f);
                velmo_engine_loop_effect_set_param(engine, channel, 2, 2, 0.0f);
                velmo_engine_loop_effect_set_param(engine, channel, 3, 1, 0.0f);
            }
            break;
        case Change::switch_on:
            // And back on: each slot clears its kernel and starts from silence.
            switch_effects_on(engine, 0);
            switch_effects_on(engine, 1);
            break;
        case Change::pitch_modes:
            // Fixed speed and time-stretch trade places while playing; the stretchers start over.
            velmo_engine_loop_set_pitch_mode(engine, 0, kTimeStretch);
            velmo_engine_loop_set_pitch_mode(engine, 2, kFixedSpeed);
            velmo_engine_loop_set_mute(engine, 2, false);
            velmo_engine_loop_set_solo(engine, 3, false);
            velmo_engine_loop_restart(engine, 3);
            break;
        case Change::chain_edits:
            // A fifth effect arrives built, another leaves to be freed on the control side, two trade places.
            EXPECT_GE(velmo_engine_loop_effect_add(engine, 0, 9), 0);
            EXPECT_TRUE(velmo_engine_loop_effect_remove(engine, 1, 2));
            EXPECT_TRUE(velmo_engine_loop_effect_move(engine, 2, 0, 3));
            velmo_engine_loop_set_pitch_mode(engine, 0, kFixedSpeed);
            velmo_engine_loop_set_pitch_mode(engine, 2, kTimeStretch);
            break;
    }
}

TEST(RealtimeLoopChannels, SwapsLandAndEffectsRunWithoutBlockingCalls) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        load_loops(e);
        velmo_engine_sequencer_start(e);
        BlockRenderer renderer(e);

        // Warm-up outside the scope: the first grains, the chains' first blocks, the queues' first turns.
        BlockTally warm_up;
        renderer.render_for(44100, warm_up);
        ASSERT_GT(warm_up.peak, 0.01);

        for (const Change change : {Change::swaps_only, Change::effects_and_windows, Change::switch_off,
                                    Change::switch_on, Change::pitch_modes, Change::chain_edits}) {
            SCOPED_TRACE(static_cast<int>(change));
            const std::array<std::uint32_t, 4> before = swaps_completed(e);
            ASSERT_TRUE(queue_swaps(e));
            post_changes(e, change);

            BlockTally tally;
            {
                const RealtimeScope scope;
                renderer.render_for(kFramesPerRound, tally);
            }

            const std::array<std::uint32_t, 4> after = swaps_completed(e);
            for (std::uint32_t channel = 0; channel < 4; ++channel) {
                EXPECT_EQ(after[channel], before[channel] + 1) << "channel " << channel;
            }
            EXPECT_EQ(tally.non_finite, 0u);
            EXPECT_GT(tally.peak, 0.01);
            EXPECT_FALSE(velmo_engine_has_error(e)) << velmo_engine_get_error_message(e);
        }
        EXPECT_EQ(velmo_engine_loop_effect_count(e, 0), 5u);
        EXPECT_EQ(velmo_engine_loop_effect_count(e, 1), 3u);
    });
}

// A swap that waits while the channel is stopped, a cancelled swap and a swap replacing a waiting one all
// hand their buffers back without the render side freeing them.
TEST(RealtimeLoopChannels, ReplacedAndCancelledSwapsAreReleasedOnTheControlSide) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        load_loops(e);
        velmo_engine_sequencer_start(e);
        BlockRenderer renderer(e);
        BlockTally warm_up;
        renderer.render_for(22050, warm_up);

        for (int round = 0; round < 3; ++round) {
            const std::array<std::uint32_t, 4> before = swaps_completed(e);
            ASSERT_TRUE(queue_swaps(e));
            // The second swap replaces the first while it waits; channel 1's is then withdrawn.
            ASSERT_TRUE(queue_swaps(e));
            velmo_engine_loop_cancel_queued_swap(e, 1);
            BlockTally tally;
            {
                const RealtimeScope scope;
                renderer.render_for(kFramesPerRound, tally);
            }
            const std::array<std::uint32_t, 4> after = swaps_completed(e);
            EXPECT_EQ(after[0], before[0] + 1);
            EXPECT_EQ(after[1], before[1]);
            EXPECT_EQ(after[2], before[2] + 1);
            EXPECT_EQ(after[3], before[3] + 1);
            EXPECT_EQ(tally.non_finite, 0u);
        }
    });
}

// A loop loaded over a playing one, a chain cleared, and tempo-by-speed (pitch mode 1) following tempo
// changes: the replaced buffer and the cleared effects go back to the control side.
TEST(RealtimeLoopChannels, LoadsChainClearsAndTempoBySpeedRunWithoutBlockingCalls) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        load_loops(e);
        velmo_engine_sequencer_start(e);
        BlockRenderer renderer(e);
        BlockTally warm_up;
        renderer.render_for(22050, warm_up);

        for (int round = 0; round < 3; ++round) {
            const LoopMaterial& material = kSwapLoops[static_cast<std::size_t>(round)];
            const std::vector<float> samples = bar_of(material);
            ASSERT_TRUE(velmo_engine_loop_load(e, 0, samples.data(), frames_of(samples, material),
                                               material.channels, material.sample_rate));
            velmo_engine_loop_set_playing(e, 0, true);
            velmo_engine_loop_effect_clear(e, 1 + static_cast<std::uint32_t>(round));
            velmo_engine_loop_set_pitch_mode(e, 3, 1);
            velmo_engine_set_bpm(e, 100.0f + 20.0f * static_cast<float>(round));
            BlockTally tally;
            {
                const RealtimeScope scope;
                renderer.render_for(44100, tally);
            }
            EXPECT_EQ(tally.non_finite, 0u);
            EXPECT_GT(tally.peak, 0.01);
            EXPECT_EQ(velmo_engine_loop_effect_count(e, 1 + static_cast<std::uint32_t>(round)), 0u);
        }
        EXPECT_EQ(velmo_engine_loop_get_pitch_mode(e, 3), 1u);
        EXPECT_FALSE(velmo_engine_has_error(e)) << velmo_engine_get_error_message(e);
    });
}

// Loops placed between samples, as the studio places a loop started while another plays, read in runs at
// their own rate and at other rates, across their wraps and with their chains switched off.
TEST(RealtimeLoopChannels, LoopsPlayedBetweenSamplesRunWithoutBlockingCalls) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        load_loops(e);
        post_changes(e, Change::switch_off);
        constexpr float kPhases[] = {0.37512207f, 0.75030518f, 0.12548828f, 0.5002f};
        for (std::uint32_t channel = 0; channel < 4; ++channel) {
            velmo_engine_loop_set_pitch_mode(e, channel, kFixedSpeed);
            velmo_engine_loop_set_position(e, channel, kPhases[channel]);
        }
        velmo_engine_loop_set_speed(e, 3, 0.75f);
        velmo_engine_sequencer_start(e);
        BlockRenderer renderer(e);
        BlockTally warm_up;
        renderer.render_for(4410, warm_up);

        BlockTally tally;
        {
            const RealtimeScope scope;
            renderer.render_for(kFramesPerRound, tally);
        }
        EXPECT_EQ(tally.non_finite, 0u);
        EXPECT_GT(tally.peak, 0.01);
        EXPECT_FALSE(velmo_engine_has_error(e)) << velmo_engine_get_error_message(e);
    });
}

// Stopped loops whose chains are empty or switched off rest: their blocks write nothing while gains and mutes
// glide on, and a clip launched on a quarter beat starts one of them inside a block, which then writes the
// frames it rested through.
TEST(RealtimeLoopChannels, RestingLoopsAndALaunchInsideABlockRunWithoutBlockingCalls) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        load_loops(e);
        post_changes(e, Change::switch_off);
        const LoopMaterial& material = kFirstLoops[2];
        const std::vector<float> clip = bar_of(material);
        ASSERT_TRUE(velmo_engine_clip_load(e, 2, 0, clip.data(), frames_of(clip, material), material.channels,
                                           material.sample_rate, material.source_bpm));
        for (std::uint32_t channel = 0; channel < 4; ++channel) {
            velmo_engine_loop_set_playing(e, channel, false);
        }
        velmo_engine_loop_effect_clear(e, 2);
        velmo_engine_loop_effect_clear(e, 3);
        velmo_engine_sequencer_start(e);
        BlockRenderer renderer(e);
        BlockTally warm_up;
        renderer.render_for(22050, warm_up);

        velmo_engine_loop_set_gain(e, 1, 0.4f);
        velmo_engine_loop_set_mute(e, 3, true);
        BlockTally resting;
        {
            const RealtimeScope scope;
            renderer.render_for(44100, resting);
        }
        EXPECT_EQ(resting.peak, 0.0);

        ASSERT_TRUE(velmo_engine_clip_launch(e, 2, 0, 0));
        BlockTally launched;
        {
            const RealtimeScope scope;
            renderer.render_for(44100, launched);
        }
        EXPECT_EQ(launched.non_finite, 0u);
        EXPECT_GT(launched.peak, 0.01);
        EXPECT_FALSE(velmo_engine_has_error(e)) << velmo_engine_get_error_message(e);
    });
}

}  // namespace
}  // namespace velmo::test
