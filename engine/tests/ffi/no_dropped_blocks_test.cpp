// Structural edits never cost a block: blocks paced like an audio callback keep sounding while two control
// threads keep making every structural edit and reading every reading the families offer (the mixer graph,
// sampler racks and the recorder among them), the sequencer's clock stays exactly where the frames rendered
// put it, and the render thread neither allocates nor frees while it takes the edits in.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "support/alloc_hook.h"
#include "support/signals.h"
#include "support/structural_edits.h"

namespace velmo::test {
namespace {

constexpr float kRate = 44100.0f;
constexpr std::uint32_t kBlockFrames = 256;
// About two seconds of audio.
constexpr int kBlocks = 345;

TEST(NoDroppedBlocks, StructuralEditsOnTwoThreadsNeverSilenceABlockOrSlipTheBeat) {
    const Engine engine = make_engine(kRate);
    EngineHandle* e = engine.get();
    // A steady loop: every block that is rendered at all carries it.
    ASSERT_TRUE(load_and_play(e, 0, std::vector<float>(4410, 0.5f)));
    velmo_engine_sequencer_start(e);
    const std::vector<float> grains = sine(440.0, kRate, 4410, 0.3);

    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> rounds{0};
    auto hammer = [&](std::uint32_t first) {
        for (std::uint32_t round = first; !stop.load(std::memory_order_relaxed); round += 2) {
            structural_edit_round(e, round, grains);
            rounds.fetch_add(1, std::memory_order_relaxed);
            // About twenty calls every half millisecond per thread: far more than any screen makes.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    };
    std::thread first(hammer, 0u);
    std::thread second(hammer, 1u);

    int silent_blocks = 0;
    std::uint64_t frames = 0;
    std::vector<float> out(2 * kBlockFrames);
    std::size_t allocations = 0;
    std::size_t releases = 0;
    const auto period = std::chrono::microseconds(1'000'000ull * kBlockFrames / static_cast<unsigned>(kRate));
    auto deadline = std::chrono::steady_clock::now();
    for (int block = 0; block < kBlocks; ++block) {
        {
            const AllocationScope scope;
            velmo_engine_render(e, out.data(), kBlockFrames);
            allocations += scope.allocations();
            releases += scope.releases();
        }
        frames += kBlockFrames;
        if (peak(out) == 0.0) {
            ++silent_blocks;
        }
        deadline += period;
        std::this_thread::sleep_until(deadline);
    }
    stop.store(true);
    first.join();
    second.join();

    EXPECT_EQ(silent_blocks, 0);
    EXPECT_EQ(allocations, 0u) << "the render thread allocated";
    EXPECT_EQ(releases, 0u) << "the render thread freed";
    EXPECT_GT(rounds.load(), 100u) << "the control threads ran alongside";
    // 120 BPM: two beats a second, on a clock that wraps with the sixteen steps (four beats).
    const double expected_beat =
        std::fmod(static_cast<double>(frames) * 2.0 / static_cast<double>(kRate), 4.0);
    EXPECT_NEAR(velmo_engine_sequencer_get_beat_position(e), expected_beat, 1e-3);
    EXPECT_FALSE(velmo_engine_has_error(e));
}

}  // namespace
}  // namespace velmo::test
