// One render thread and two control threads call the application's entry points on one engine at the same
// time for a bounded number of operations. Under ThreadSanitizer this must report nothing; everywhere the
// engine must stay healthy and its counters must only move forward.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

// Sets up four playing loops with effects, then lets three threads share one engine handle without
// any locking of their own. The render thread sets the length of the run; the controller and
// observer repeat their calls until it raises stop. Each loop buffer is declared before the
// threads and outlives them, because all three are joined before the function ends.
TEST(Concurrency, RenderAndTwoControlThreads) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    // 4410 frames are 0.1 s, which holds 22 whole cycles at 220 Hz and 33 at 330 Hz, so both loops
    // wrap without a jump.
    const std::vector<float> loop_a = sine(220.0, 44100.0, 4410, 0.3);
    const std::vector<float> loop_b = sine(330.0, 44100.0, 4410, 0.3);
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        ASSERT_TRUE(load_and_play(e, channel, loop_a));
        for (const std::uint32_t id : {0u, 2u, 1u, 6u}) {
            velmo_engine_loop_effect_add(e, channel, id);
        }
    }
    velmo_engine_sequencer_start(e);

    std::atomic<bool> stop{false};
    std::atomic<int> backwards{0};

    std::thread render_thread([&] {
        std::vector<float> out(2 * 256);
        std::uint64_t host_time = 0;
        // 600 blocks of 256 frames make 153,600 frames, about 3.5 s of audio, rendered as fast as
        // the thread can go.
        for (int block = 0; block < 600; ++block) {
            // The audio host's per-buffer calls while Link is active.
            velmo_engine_set_link_enabled(e, true);
            velmo_engine_set_bpm(e, 120.0f);
            const double beat = velmo_engine_sequencer_get_beat_position(e);
            if (block % 100 == 0) {
                velmo_engine_sequencer_set_beat_position(e, beat);
            }
            velmo_engine_set_render_host_time(e, host_time, 1.0);
            velmo_engine_render(e, out.data(), 256);
            host_time += 256;
        }
        // The other two threads have no limit of their own; without this store their joins would
        // never return.
        stop.store(true);
    });

    std::thread controller([&] {
        std::array<std::uint32_t, 4> seen{};
        for (int i = 0; !stop.load(); ++i) {
            const auto channel = static_cast<std::uint32_t>(i % 4);
            const std::uint32_t swaps = velmo_engine_loop_swaps_completed(e, channel);
            // Compared per channel, since each has its own count. Only this thread touches seen,
            // so it needs no atomics.
            if (swaps < seen[channel]) {
                ++backwards;
            }
            seen[channel] = swaps;
            // i % 4 and i % 2 share parity, so channels 0 and 2 are always sent loop_b and
            // channels 1 and 3 loop_a.
            const std::vector<float>& next = i % 2 == 0 ? loop_b : loop_a;
            velmo_engine_loop_queue_swap(e, channel, next.data(), 4410, 1, 2, 44100.0f, 120.0f);
            velmo_engine_loop_set_gain(e, channel, 0.5f + 0.1f * static_cast<float>(i % 5));
            velmo_engine_loop_effect_set_param(e, channel, 0, 0,
                                               2000.0f + 100.0f * static_cast<float>(i % 50));
            velmo_engine_loop_get_position(e, channel);
            if (i % 50 == 0) {
                velmo_engine_loop_restart(e, channel);
                velmo_engine_loop_set_position(e, channel, 0.25f);
            }
            // Every multiple of 200 is also a multiple of 4, so this reload always hits channel 0,
            // between a stop and a start.
            if (i % 200 == 0) {
                velmo_engine_sequencer_stop(e);
                velmo_engine_loop_load(e, channel, loop_a.data(), 4410, 1, 44100.0f);
                velmo_engine_sequencer_start(e);
            }
            std::this_thread::yield();
        }
    });

    std::thread observer([&] {
        for (int i = 0; !stop.load(); ++i) {
            velmo_engine_transport_get_beat_position(e);
            velmo_engine_get_bpm(e);
            velmo_engine_set_swing(e, 0.5f + 0.01f * static_cast<float>(i % 10));
            velmo_engine_loop_set_mute(e, static_cast<std::uint32_t>(i % 4), i % 7 == 0);
            velmo_engine_loop_set_solo(e, static_cast<std::uint32_t>(i % 4), false);
            velmo_engine_loop_get_source_bpm(e, static_cast<std::uint32_t>(i % 4));
            velmo_engine_clip_get_active_row(e, static_cast<std::uint32_t>(i % 4));
            velmo_engine_has_error(e);
            if (i % 300 == 0) {
                // Host time 1 << 20 is 1,048,576, far past the 153,344 last passed by the render
                // thread. The plain start follows at once.
                velmo_engine_sequencer_start_at_host_time(e, 1u << 20, 0.0);
                velmo_engine_sequencer_start(e);
            }
            velmo_engine_sequencer_get_beat_position(e);
            std::this_thread::yield();
        }
    });

    render_thread.join();
    controller.join();
    observer.join();
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_FALSE(velmo_engine_has_error(e));
    // With the threads joined, this block renders alone. Only finiteness is checked, as mutes,
    // gains and swaps end in no fixed state.
    const std::vector<float> out = render(e, 512);
    EXPECT_TRUE(all_finite(out));
}

}  // namespace
}  // namespace velmo::test
