// The audio host's side of a block under the RealtimeSanitizer: the calls it makes from its render callback
// (the buffer's host time, and while Link runs the Link flag, Link's tempo, the engine's beat and a beat
// correction) sit inside the scope with the block they precede. A start scheduled at a host time lands
// inside a block, on its frame, with loops and instruments playing.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "realtime_harness.h"
#include "render_scenarios.h"

namespace velmo::test {
namespace {

// Host clock ticks are nanoseconds.
constexpr double kTicksPerFrame = 1e9 / 44100.0;
constexpr std::uint64_t kFirstHostTime = 7'000'000'000'000ull;

std::uint64_t host_time_at(std::uint64_t frame) {
    return kFirstHostTime +
           static_cast<std::uint64_t>(std::llround(static_cast<double>(frame) * kTicksPerFrame));
}

// Channel 0 plays a constant level, so the output is never silent while the loops sound: the first sounding
// frame after a scheduled start is the start's frame. Channels 1 and 2 play tones through the application's
// effects, one of them time-stretched; the kick and the bass are sequenced.
void set_up_session(EngineHandle* engine) {
    const std::vector<float> level(kBarFrames, 0.5f);
    ASSERT_TRUE(velmo_engine_loop_load(engine, 0, level.data(), kBarFrames, 1, kSampleRate));
    velmo_engine_loop_set_playing(engine, 0, true);
    for (std::uint32_t channel = 1; channel < 3; ++channel) {
        const std::vector<float> tone = tone_loop(kBarFrames, 2, 200.0 * channel, kSampleRate);
        ASSERT_TRUE(velmo_engine_loop_load(engine, channel, tone.data(), kBarFrames, 2, kSampleRate));
        for (const std::uint32_t id : {0u, 2u, 1u, 6u}) {
            ASSERT_GE(velmo_engine_loop_effect_add(engine, channel, id), 0);
        }
        velmo_engine_loop_effect_set_param(engine, channel, 2, 2, 0.4f);
        velmo_engine_loop_set_playing(engine, channel, true);
    }
    velmo_engine_loop_set_source_bpm(engine, 2, 110.0f);
    velmo_engine_loop_set_pitch_mode(engine, 2, 2);
    for (std::uint32_t step = 0; step < 16; step += 4) {
        velmo_engine_sequencer_set_instrument_step(engine, 0, step, 1);
        velmo_engine_sequencer_set_instrument_step(engine, 4, step + 2, 1);
    }
}

TEST(RealtimeHostTime, AStartScheduledInsideABlockLandsOnItsFrame) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        set_up_session(e);
        velmo_engine_sequencer_start(e);
        BlockRenderer renderer(e);

        // Warm-up outside the scope, with the host's calls as the audio callback makes them.
        std::uint64_t frame = 0;
        BlockTally warm_up;
        while (frame < 44100) {
            const std::uint32_t block = renderer.next_block_size();
            velmo_engine_set_render_host_time(e, host_time_at(frame), kTicksPerFrame);
            renderer.render(block, warm_up);
            frame += block;
        }
        ASSERT_GT(warm_up.peak, 0.01);

        // Stop, then schedule a start 20,000.5 frames ahead: the first frame at or after that host time is
        // frame 20,001 from here, somewhere inside a block.
        velmo_engine_sequencer_stop(e);
        const std::uint64_t origin = frame;
        const std::uint64_t start_host_time =
            kFirstHostTime + static_cast<std::uint64_t>(std::llround((origin + 20000.5) * kTicksPerFrame));
        velmo_engine_sequencer_start_at_host_time(e, start_host_time, 0.0);

        std::int64_t first_sound = -1;
        std::uint64_t start_block_begin = 0;
        std::uint32_t start_block_frames = 0;
        BlockTally tally;
        {
            const RealtimeScope scope;
            while (frame < origin + 3 * 44100) {
                const std::uint32_t block = renderer.next_block_size();
                velmo_engine_set_render_host_time(e, host_time_at(frame), kTicksPerFrame);
                renderer.render(block, tally);
                if (first_sound < 0) {
                    for (std::uint32_t i = 0; i < block; ++i) {
                        if (renderer.samples()[2 * i] != 0.0f) {
                            first_sound = static_cast<std::int64_t>(frame - origin + i);
                            start_block_begin = frame - origin;
                            start_block_frames = block;
                            break;
                        }
                    }
                }
                frame += block;
            }
        }

        EXPECT_EQ(first_sound, 20001);
        // Inside the block, not on its edge.
        EXPECT_GT(static_cast<std::uint64_t>(first_sound), start_block_begin);
        EXPECT_LT(static_cast<std::uint64_t>(first_sound), start_block_begin + start_block_frames);
        // The clocks started at beat 0 and have run ever since (the sequencers round their 16 steps).
        const double beats_since_start = static_cast<double>(frame - origin - 20001) / 44100.0 * 2.0;
        EXPECT_NEAR(velmo_engine_transport_get_beat_position(e), beats_since_start, 0.001);
        EXPECT_NEAR(velmo_engine_sequencer_get_beat_position(e), std::fmod(beats_since_start, 4.0), 0.001);
        EXPECT_EQ(tally.non_finite, 0u);
        EXPECT_FALSE(velmo_engine_has_error(e)) << velmo_engine_get_error_message(e);
    });
}

// What the audio host does per buffer while Link runs: set the Link flag, follow Link's tempo, read the
// engine's beat and move it to Link's beat when they drift apart; then the buffer's host time and the block.
// When Link goes away the flag is cleared once.
TEST(RealtimeHostTime, TheAudioHostsLinkCallsRunInsideTheRenderCallback) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        set_up_session(e);
        velmo_engine_sequencer_start(e);
        BlockRenderer renderer(e);
        BlockTally warm_up;
        renderer.render_for(22050, warm_up);

        // Link's tempo wanders around 120 BPM, the way a session's tempo does when a peer nudges it.
        std::array<float, 64> tempos{};
        for (std::size_t i = 0; i < tempos.size(); ++i) {
            tempos[i] = 120.0f + 3.0f * static_cast<float>(std::sin(0.3 * static_cast<double>(i)));
        }
        std::uint64_t frame = 0;
        int corrections = 0;
        BlockTally tally;
        {
            const RealtimeScope scope;
            for (int buffer = 0; buffer < 600; ++buffer) {
                const bool link_present = buffer < 500;
                if (link_present) {
                    velmo_engine_set_link_enabled(e, true);
                    velmo_engine_set_bpm(e, tempos[static_cast<std::size_t>(buffer) % tempos.size()]);
                    const double beat = velmo_engine_sequencer_get_beat_position(e);
                    if (buffer % 50 == 25) {
                        velmo_engine_sequencer_set_beat_position(e, beat + 0.25);
                        ++corrections;
                    }
                } else if (buffer == 500) {
                    velmo_engine_set_link_enabled(e, false);
                }
                const std::uint32_t block = renderer.next_block_size();
                velmo_engine_set_render_host_time(e, host_time_at(frame), kTicksPerFrame);
                renderer.render(block, tally);
                frame += block;
            }
        }
        EXPECT_EQ(corrections, 10);
        EXPECT_FALSE(velmo_engine_is_link_enabled(e));
        EXPECT_EQ(tally.non_finite, 0u);
        EXPECT_GT(tally.peak, 0.01);
        EXPECT_FALSE(velmo_engine_has_error(e)) << velmo_engine_get_error_message(e);
    });
}

}  // namespace
}  // namespace velmo::test
