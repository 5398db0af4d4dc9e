// Structural edits land inside render blocks without a blocking call: a control thread keeps building and
// posting edits of every structural family (and reading what the blocks publish) while the render thread
// renders blocks inside realtime scopes, so the block's pick-up of each edit, its swap and its hand-back of
// what it replaced all run under the RealtimeSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "realtime_harness.h"
#include "render_scenarios.h"
#include "support/structural_edits.h"

namespace velmo::test {
namespace {

TEST(RealtimeStructuralEdits, EditsOfEveryFamilyLandInBlocksWithoutBlockingCalls) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        const std::vector<float> loop = tone_loop(22050, 1, 220.0, kSampleRate);
        ASSERT_TRUE(velmo_engine_loop_load(e, 0, loop.data(), 22050, 1, kSampleRate));
        velmo_engine_loop_set_playing(e, 0, true);
        velmo_engine_sequencer_start(e);
        const std::vector<float> grains = sine(440.0, kSampleRate, 4410, 0.3);
        BlockRenderer renderer(e);

        // Warm-up outside the scope: every family has been edited and every voice has sounded once.
        BlockTally warm_up;
        for (std::uint32_t round = 0; round < 64; ++round) {
            structural_edit_round(e, round, grains);
            renderer.render(renderer.next_block_size(), warm_up);
        }

        std::atomic<bool> stop{false};
        std::atomic<std::uint32_t> rounds{0};
        std::thread control([&] {
            for (std::uint32_t round = 64; !stop.load(std::memory_order_relaxed); ++round) {
                structural_edit_round(e, round, grains);
                rounds.fetch_add(1, std::memory_order_relaxed);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        BlockTally tally;
        int blocks = 0;
        while (blocks < 2000 || rounds.load(std::memory_order_relaxed) < 200) {
            const std::uint32_t block = renderer.next_block_size();
            {
                const RealtimeScope scope;
                renderer.render(block, tally);
            }
            ++blocks;
            std::this_thread::yield();
        }
        stop.store(true);
        control.join();

        EXPECT_EQ(tally.non_finite, 0u);
        EXPECT_GT(tally.peak, 0.01);
        EXPECT_FALSE(velmo_engine_has_error(e));
    });
}

}  // namespace
}  // namespace velmo::test
