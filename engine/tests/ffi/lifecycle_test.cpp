// Creating and freeing engines, the state a new engine reports, and the block entry point's edge cases.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/block_render.h"
#include "engine/engine_handle.h"
#include "engine_fixture.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

TEST(EngineLifecycle, RefusesSampleRatesNoPartCanRunAt) {
    struct Case {
        float rate;
        bool accepted;
    };
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), false},
        {std::numeric_limits<float>::infinity(), false},
        {-44100.0f, false},
        {0.0f, false},
        {44.0f, false},  // below 20 / 0.45 Hz the tilt filter has no range
        {44.5f, true},
        {22050.0f, true},
        {44100.0f, true},
        {96000.0f, true},
    };
    for (const Case& c : cases) {
        EngineHandle* engine = velmo_engine_new(c.rate);
        EXPECT_EQ(engine != nullptr, c.accepted) << "rate " << c.rate;
        velmo_engine_free(engine);
    }
    velmo_engine_free(nullptr);
}

TEST(EngineLifecycle, NewEngineReportsItsDefaults) {
    const Engine engine = make_engine();
    ASSERT_NE(engine, nullptr);
    EngineHandle* e = engine.get();

    // Through the C interface.
    EXPECT_EQ(velmo_engine_get_bpm(e), 120.0f);
    EXPECT_EQ(velmo_engine_get_swing(e), 0.5f);
    EXPECT_FALSE(velmo_engine_has_error(e));
    EXPECT_EQ(velmo_engine_get_error_message(e), nullptr);
    EXPECT_FALSE(velmo_engine_is_link_enabled(e));
    EXPECT_EQ(velmo_engine_sequencer_get_beat_position(e), 0.0);
    EXPECT_EQ(velmo_engine_transport_get_beat_position(e), 0.0);
    EXPECT_EQ(velmo_engine_clip_get_default_quantization(e), 2u);
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        EXPECT_EQ(velmo_engine_loop_swaps_completed(e, channel), 0u);
        EXPECT_EQ(velmo_engine_loop_effect_count(e, channel), 0u);
        EXPECT_EQ(velmo_engine_loop_get_pitch_mode(e, channel), 0u);
    }

    // The engine object's own fields, which other entry-point families read back.
    EXPECT_EQ(e->master_gain.target(), 0.25f);
    EXPECT_EQ(e->master_gain.min(), 0.0f);
    EXPECT_EQ(e->master_gain.max(), 2.0f);
    EXPECT_EQ(e->compressor_sidechain.load(), 0xFFFFFFFFu);
    const std::uint32_t order[] = {7, 2, 0, 4, 1, 3, 8, 6, 9};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(e->effect_order[i].load(), order[i]) << "position " << i;
    }
    for (const auto& enabled : e->global_effect_enabled) {
        EXPECT_FALSE(enabled.load());
    }
    for (std::size_t k = 0; k < engine::kLfoCount; ++k) {
        EXPECT_FALSE(e->lfo_enabled[k].load());
        EXPECT_EQ(e->lfo_routes[k].count, 0u);
        EXPECT_EQ(e->lfos[k].rate, engine::LfoRate(engine::SyncedRate{4}));
        EXPECT_EQ(e->lfos[k].depth, 1.0f);
        EXPECT_EQ(e->lfos[k].offset, 0.0f);
        EXPECT_EQ(e->lfos[k].phase, 0.0f);
    }
    EXPECT_TRUE(e->sequencer_triggers_enabled.load());
    EXPECT_EQ(e->soft_clip_gain.load(), 1.0f);
    EXPECT_EQ(e->soft_clip_drive.load(), 1.0f);
    EXPECT_FALSE(e->pending_start.has_value());
    for (const auto& rack : e->samplers) {
        EXPECT_EQ(rack, nullptr);
    }

    const char* names[] = {"kick", "snare", "hihat", "tom", "bass"};
    for (std::size_t channel = 0; channel < engine::kChannelCount; ++channel) {
        const engine::ChannelSlot& slot = e->channels[channel];
        EXPECT_EQ(slot.sequencer.name(), names[channel]);
        EXPECT_EQ(slot.sequencer.step_count(), 16u);
        EXPECT_EQ(slot.sequencer.bpm(), 120.0f);
        EXPECT_FALSE(slot.sequencer.running());
        EXPECT_EQ(slot.instrument->index(), channel) << "instrument kind of channel " << channel;
        EXPECT_EQ(slot.corners.index(), channel) << "corner kind of channel " << channel;
        EXPECT_EQ(slot.gain.target(), 1.0f);
        EXPECT_EQ(slot.mute_solo.target(), 1.0f);
        EXPECT_EQ(slot.pan.target(), 0.5f);
        EXPECT_EQ(slot.blend_x.load(), 0.5f);
        EXPECT_EQ(slot.blend_y.load(), 0.5f);
        EXPECT_EQ(slot.peak.load(), 0.0f);
        EXPECT_FALSE(slot.trigger_pending.load());
        for (std::uint32_t corner = 0; corner < 4; ++corner) {
            EXPECT_EQ(slot.corner_presets[corner].load(), corner);
        }
    }
}

TEST(EngineLifecycle, FreshEngineRendersSilence) {
    const Engine engine = make_engine();
    const std::vector<float> out = render(engine.get(), 512);
    EXPECT_EQ(peak(out), 0.0);
}

TEST(EngineLifecycle, ZeroFramesStillAppliesWaitingCommands) {
    const Engine engine = make_engine();
    const std::vector<float> loop = ramp_loop(1000);
    ASSERT_TRUE(velmo_engine_loop_load(engine.get(), 1, loop.data(), 1000, 1, 44100.0f));
    velmo_engine_loop_set_position(engine.get(), 1, 0.5f);

    float untouched = 3.0f;
    velmo_engine_render(engine.get(), &untouched, 0);
    EXPECT_EQ(untouched, 3.0f);
    EXPECT_FLOAT_EQ(velmo_engine_loop_get_position(engine.get(), 1), 0.5f);
}

TEST(EngineLifecycle, NullOutputDoesNothing) {
    const Engine engine = make_engine();
    const std::vector<float> loop = ramp_loop(1000);
    ASSERT_TRUE(velmo_engine_loop_load(engine.get(), 1, loop.data(), 1000, 1, 44100.0f));
    velmo_engine_loop_set_position(engine.get(), 1, 0.5f);
    velmo_engine_render(engine.get(), nullptr, 512);
    velmo_engine_render(nullptr, nullptr, 512);
    // No block ran, so the position command still waits.
    EXPECT_EQ(velmo_engine_loop_get_position(engine.get(), 1), 0.0f);
}

TEST(EngineLifecycle, OddSampleCountWritesTheLastLeftSampleOnly) {
    const Engine engine = make_engine();
    ASSERT_TRUE(load_and_play(engine.get(), 0, constant_loop(64, 0.5f)));
    float out[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    engine::process_block(*engine, out, 3);
    EXPECT_FLOAT_EQ(out[0], 0.125f);
    EXPECT_FLOAT_EQ(out[1], 0.125f);
    EXPECT_FLOAT_EQ(out[2], 0.125f);
    EXPECT_EQ(out[3], -1.0f);
}

}  // namespace
}  // namespace velmo::test
