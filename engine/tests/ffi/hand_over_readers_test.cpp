// The sampler and recorder readers after the hand-over: a caller reads its own edit at once, what the block
// changes by itself is read after the block, and an edit the full mailbox refuses changes nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine_fixture.h"
#include "velmo_engine.h"

namespace velmo::test {
namespace {

constexpr std::uint32_t kBlock = 441;

TEST(HandOverReaders, AOnePassRecordingDisarmsItselfAndReArmingReadsAtOnce) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    velmo_engine_perf_set_record_mode(e, 1);
    velmo_engine_perf_set_record_armed(e, true);
    velmo_engine_sequencer_start(e);
    render_blocks(e, kBlock, 10);
    ASSERT_TRUE(velmo_engine_perf_is_recording(e));
    // One bar of 4 beats at 120 BPM is two seconds: the pass has ended a little after that.
    render_blocks(e, kBlock, 210);
    EXPECT_FALSE(velmo_engine_perf_is_record_armed(e)) << "the block's own disarm is read after it";
    EXPECT_FALSE(velmo_engine_perf_is_recording(e));

    velmo_engine_perf_set_record_armed(e, true);
    EXPECT_TRUE(velmo_engine_perf_is_record_armed(e)) << "the caller's arming is read before any block";
    EXPECT_FALSE(velmo_engine_perf_is_recording(e)) << "a new pass waits for the loop start";
    render_blocks(e, kBlock, 1);
    EXPECT_TRUE(velmo_engine_perf_is_record_armed(e));
    velmo_engine_perf_set_record_armed(e, false);
    EXPECT_FALSE(velmo_engine_perf_is_record_armed(e));
}

TEST(HandOverReaders, ARunningPatternKeepsRunningWhenAStartThatNoLongerWaitsIsCancelled) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    ASSERT_EQ(velmo_engine_sampler_register(e), 0);
    velmo_engine_sequencer_start(e);
    ASSERT_TRUE(velmo_engine_sampler_start_pattern(e, 0, 0));
    render_blocks(e, kBlock, 20);
    ASSERT_TRUE(velmo_engine_sampler_is_pattern_running(e, 0));
    EXPECT_TRUE(velmo_engine_sampler_cancel_pattern_start(e, 0));
    EXPECT_TRUE(velmo_engine_sampler_is_pattern_running(e, 0));
    EXPECT_EQ(velmo_engine_sampler_get_pending_start_beat(e, 0), -1.0);
    render_blocks(e, kBlock, 1);
    EXPECT_TRUE(velmo_engine_sampler_is_pattern_running(e, 0));
}

// Fills the engine's mailbox (1,024 commands) without rendering.
void fill_mailbox(EngineHandle* e) {
    for (std::uint32_t i = 0; i < 1100; ++i) {
        velmo_engine_granulator_set_seed(e, i);
    }
}

TEST(HandOverReaders, AFullMailboxRefusesSamplerAndRecorderEditsAndChangesNothing) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    ASSERT_EQ(velmo_engine_sampler_register(e), 0);
    const std::vector<float> hit(64, 0.5f);
    ASSERT_TRUE(velmo_engine_sampler_set_slot_buffer(e, 0, 1, hit.data(), 64, 1, 44100.0f));
    render_blocks(e, kBlock, 1);
    fill_mailbox(e);

    EXPECT_EQ(velmo_engine_sampler_register(e), -1);
    EXPECT_EQ(velmo_engine_sampler_get_source_id(e, 1), -1);
    EXPECT_FALSE(velmo_engine_sampler_set_slot_buffer(e, 0, 2, hit.data(), 64, 1, 44100.0f));
    EXPECT_FALSE(velmo_engine_sampler_slot_is_loaded(e, 0, 2));
    EXPECT_FALSE(velmo_engine_sampler_clear_slot(e, 0, 1));
    EXPECT_EQ(velmo_engine_sampler_slot_frames(e, 0, 1), 64u);
    EXPECT_FALSE(velmo_engine_sampler_set_step(e, 0, 4, 1, 1, 1.0f));
    std::uint8_t active = 9;
    std::int32_t slot = 9;
    float velocity = 9.0f;
    ASSERT_TRUE(velmo_engine_sampler_get_step(e, 0, 4, &active, &slot, &velocity));
    EXPECT_EQ(active, 0);
    EXPECT_FALSE(velmo_engine_sampler_start_pattern(e, 0, 1));
    EXPECT_EQ(velmo_engine_sampler_get_pending_start_beat(e, 0), -1.0);
    EXPECT_FALSE(velmo_engine_sampler_trigger(e, 0, 1, 1.0f));
    velmo_engine_perf_set_record_armed(e, true);
    EXPECT_FALSE(velmo_engine_perf_is_record_armed(e));
    velmo_engine_perf_set_record_mode(e, 0);
    EXPECT_EQ(velmo_engine_perf_get_record_mode(e), 1u);

    // A block takes at most 256 commands: four blocks empty the mailbox, and edits are taken again.
    render_blocks(e, kBlock, 4);
    EXPECT_TRUE(velmo_engine_sampler_set_step(e, 0, 4, 1, 1, 1.0f));
    velmo_engine_perf_set_record_armed(e, true);
    EXPECT_TRUE(velmo_engine_perf_is_record_armed(e));
}

}  // namespace
}  // namespace velmo::test
