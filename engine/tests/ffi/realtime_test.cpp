// The render thread's steady state allocates and frees nothing: every block of a busy engine (four loops
// with their effect chains, one of them time-stretched, swaps landing, every instrument channel sequenced,
// an LFO route, the chord synthesizer, all global effects) and the calls the audio host makes from its render
// callback (host time, tempo, beat position) run under an allocation hook.

#include <gtest/gtest.h>

#include <vector>

#include "engine/engine_handle.h"
#include "engine_fixture.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

constexpr std::uint32_t kBlock = 512;
constexpr std::uint32_t kLoopFrames = 8820;

// The application's four effect slots per loop channel: low-pass, tube saturation, delay, spring reverb.
void add_application_effects(EngineHandle* engine, std::uint32_t channel) {
    for (const std::uint32_t id : {0u, 2u, 1u, 6u}) {
        ASSERT_GE(velmo_engine_loop_effect_add(engine, channel, id), 0);
    }
    velmo_engine_loop_effect_set_param(engine, channel, 0, 0, 8000.0f);
    velmo_engine_loop_effect_set_param(engine, channel, 1, 2, 0.3f);
    velmo_engine_loop_effect_set_param(engine, channel, 2, 2, 0.3f);
    velmo_engine_loop_effect_set_param(engine, channel, 3, 1, 0.3f);
}

TEST(RealTime, BusyEngineRendersWithoutTouchingTheHeap) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    std::vector<std::vector<float>> loops;
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        loops.push_back(sine(220.0 * (channel + 1), 44100.0, kLoopFrames, 0.3));
        ASSERT_TRUE(load_and_play(e, channel, loops.back()));
        add_application_effects(e, channel);
    }
    velmo_engine_loop_set_source_bpm(e, 3, 100.0f);
    velmo_engine_loop_set_pitch_mode(e, 3, 2);

    for (std::size_t channel = 0; channel < engine::kChannelCount; ++channel) {
        for (std::size_t step = channel % 2; step < 16; step += 2) {
            e->channels[channel].sequencer.set_step_with_settings(step, 1,
                                                                  {0.9f, {}, std::uint8_t(40 + step)});
        }
        e->channels[channel].blend_enabled.store(true);
    }
    e->lfo_routes[0].push({0, 4, 6, 0.5f});
    e->lfo_enabled[0].store(true);
    for (auto& enabled : e->global_effect_enabled) {
        enabled.store(true);
    }
    e->compressor_sidechain.store(0);
    e->poly.trigger_note(64, 0.8f);
    velmo_engine_sequencer_start(e);

    // Warm-up: first-use paths (the stretcher's first grain, the effect chains' first blocks) settle here.
    render_blocks(e, kBlock, 40);

    const std::vector<float> next = sine(330.0, 44100.0, kLoopFrames, 0.3);
    std::uint64_t host_time = 0;
    for (int round = 0; round < 8; ++round) {
        const auto channel = static_cast<std::uint32_t>(round % 4);
        const std::uint32_t before = velmo_engine_loop_swaps_completed(e, channel);
        ASSERT_TRUE(
            velmo_engine_loop_queue_swap(e, channel, next.data(), kLoopFrames, 1, 4, 44100.0f, 120.0f));
        std::vector<float> out(2 * kBlock);
        {
            const AllocationScope scope;
            for (int block = 0; block < 24; ++block) {
                // What the audio host does before each buffer while Link runs.
                velmo_engine_set_render_host_time(e, host_time, 1.0);
                velmo_engine_set_bpm(e, block % 2 == 0 ? 120.0f : 120.5f);
                if (block == 12) {
                    velmo_engine_sequencer_set_beat_position(e, velmo_engine_sequencer_get_beat_position(e));
                }
                e->channels[block % 5].trigger_pending.store(true);
                velmo_engine_render(e, out.data(), kBlock);
                host_time += kBlock;
            }
            EXPECT_EQ(scope.allocations(), 0u) << "round " << round;
            EXPECT_EQ(scope.releases(), 0u) << "round " << round;
        }
        EXPECT_EQ(velmo_engine_loop_swaps_completed(e, channel), before + 1) << "round " << round;
        EXPECT_GT(rms(out), 1e-3);
        EXPECT_TRUE(all_finite(out));
    }
    EXPECT_FALSE(velmo_engine_has_error(e));
}

}  // namespace
}  // namespace velmo::test
