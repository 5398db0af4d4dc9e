// The families in real time: with every family in use (blend pads and step notes, LFO routes, a chord, a
// sampler pattern and manual hits, a grain cloud, the recorder, graph tracks with effect chains, every global
// effect) the render thread allocates and frees nothing; and a render thread running against control threads
// that edit every family, structural edits included, tears nothing (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "support/alloc_hook.h"
#include "support/signals.h"
#include "velmo_engine.h"

namespace velmo::test {
namespace {

// Drives a fully loaded engine in two ways: alone under a heap counter, and against two threads
// that keep editing it. Both tests first call use_every_family, so they start from the same busy
// state. Output is interleaved stereo, which is why their buffers hold 2 * kBlock = 1024 floats.
// The buffers are created before rendering begins and reused for each block, so the loops add no
// allocations of their own.
constexpr std::uint32_t kBlock = 512;

// Puts every family to work through the C interface.
void use_every_family(EngineHandle* e) {
    // Even steps are on. Steps 2 and 4, which get a note and a blend position below, are both
    // among them, so these settings belong to steps that play.
    const std::array<std::uint8_t, 16> pattern = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    for (std::uint32_t channel = 0; channel < 5; ++channel) {
        velmo_engine_sequencer_set_instrument_pattern(e, channel, pattern.data());
        velmo_engine_sequencer_set_instrument_step_note(e, channel, 2, 45);
        velmo_engine_sequencer_set_instrument_step_blend(e, channel, 4, 0.3f, 0.7f);
        velmo_engine_blend_enable(e, channel);
    }
    velmo_engine_set_channel_instrument_type(e, 2, 3);
    for (std::uint32_t lfo = 0; lfo < 8; ++lfo) {
        // The LFO's index is also passed as its timing, giving the eight LFOs eight different
        // settings. With five routes each, 40 routes are active.
        velmo_engine_set_lfo_timing(e, lfo, lfo);
        velmo_engine_set_lfo_enabled(e, lfo, true);
        for (std::uint32_t channel = 0; channel < 5; ++channel) {
            // The ASSERT macros return from the enclosing function on failure, which is why this
            // helper has to return void.
            ASSERT_GE(velmo_engine_add_lfo_route(e, lfo, static_cast<int32_t>(channel), 1, 0.3f), 0);
        }
    }
    // Exactly 0 is required, not just a valid number, because the sampler calls below address the
    // rack as a literal 0.
    ASSERT_EQ(velmo_engine_sampler_register(e), 0);
    const std::vector<float> hit = sine(880.0, 44100.0, 4000, 0.5);
    ASSERT_TRUE(velmo_engine_sampler_set_slot_buffer(e, 0, 0, hit.data(), 4000, 1, 44100.0f));
    // Places hits on steps 0, 3, 6, 9, 12 and 15, so they fall both on and between the
    // instruments' even steps.
    for (std::uint32_t step = 0; step < 16; step += 3) {
        ASSERT_TRUE(velmo_engine_sampler_set_step(e, 0, step, 1, 0, 0.8f));
    }
    ASSERT_TRUE(velmo_engine_sampler_start_pattern(e, 0, 0));
    // The new track's index goes straight into the routing call, so the assertion judges the two
    // calls together.
    ASSERT_TRUE(velmo_engine_mixer_route_source(e, 5, velmo_engine_mixer_add_track(e, "Sampler")));
    for (const std::uint32_t id : {0u, 1u, 3u, 9u}) {
        ASSERT_GE(velmo_engine_track_effect_add(e, 4, id), 0);
    }
    const std::vector<float> grains = sine(330.0, 44100.0, 44100, 0.5);
    ASSERT_TRUE(velmo_engine_granulator_set_buffer(e, grains.data(), 44100, 44100.0f));
    velmo_engine_granulator_set_param(e, 7, 1.0f);
    velmo_engine_granulator_trigger(e, 1.0f);
    // Switches on ids 0 to 9. The effect orders in the second test list nine of these, leaving out
    // 5.
    for (std::uint32_t id = 0; id < 10; ++id) {
        velmo_engine_set_global_effect_enabled(e, id, true);
    }
    velmo_engine_set_compressor_sidechain(e, 0);
    velmo_engine_perf_set_record_mode(e, 0);
    velmo_engine_perf_set_record_armed(e, true);
    velmo_engine_sequencer_start(e);
    velmo_engine_poly_trigger_chord(e, 2, 1, 3, 4, 2, 3, 0.7f);
}

TEST(FamiliesRealTime, EveryFamilyInUseRendersWithoutTouchingTheHeap) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    use_every_family(e);
    // Allocated here and passed by pointer. The fixture's render helper would build a new vector
    // for each block and spoil the count.
    std::vector<float> out(2 * kBlock);
    // Warm-up: first-use paths settle here.
    for (int block = 0; block < 200; ++block) {
        // 200 blocks are 102,400 frames, about 2.3 s, so the patterns are well under way before
        // counting starts.
        velmo_engine_render(e, out.data(), kBlock);
    }
    std::array<VelmoMidiEvent, 64> events{};
    bool sounded = false;
    {
        // Everything up to the closing brace is measured, checks included, so code added inside
        // must not allocate. The counts are read while the scope is still alive.
        AllocationScope scope;
        for (int block = 0; block < 400; ++block) {
            velmo_engine_render(e, out.data(), kBlock);
            // Guards against a hollow pass, since a silent engine could also leave the heap alone.
            // Once true, the short circuit skips further peak scans.
            sounded = sounded || peak(out.data(), out.size()) > 1e-3;
            ASSERT_TRUE(all_finite(out.data(), out.size()));
            // Drains between blocks allocate nothing either.
            velmo_engine_drain_midi_events(e, events.data(), 64);
        }
        EXPECT_EQ(scope.allocations(), 0u);
        // Checked separately from allocations: freeing memory obtained during set-up would leave
        // the allocation count at 0.
        EXPECT_EQ(scope.releases(), 0u);
    }
    EXPECT_TRUE(sounded);
    EXPECT_FALSE(velmo_engine_has_error(e));
    // The cloud must still hold grains after 600 blocks, about 7 s, which shows it was running
    // through the measured part.
    EXPECT_GT(velmo_engine_granulator_active_grain_count(e), 0u);
}

// A render thread renders while one control thread makes structural edits (instrument kinds, corners, steps,
// routes, sampler slots, chords, the recorder, the effect order, graph tracks) and another writes single
// settings and drains events. Every edit lands at a block start or before a frame; nothing tears.
TEST(FamiliesRealTime, StructuralEditsAgainstARunningRenderTearNothing) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    use_every_family(e);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread render_thread([&] {
        std::vector<float> out(2 * kBlock);
        // Relaxed order is enough because the flag only ends the loop and publishes no other data.
        while (!stop.load(std::memory_order_relaxed)) {
            velmo_engine_render(e, out.data(), kBlock);
            for (const float sample : out) {
                if (!std::isfinite(sample)) {
                    ADD_FAILURE() << "a non-finite sample";
                    return;
                }
            }
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::thread structure([&] {
        const std::vector<float> slot = sine(440.0, 44100.0, 500, 0.4);
        // Two different arrangements of the same nine ids. Alternating them by round means that
        // consecutive calls always ask for a change of order.
        const std::array<std::uint32_t, 9> orders[2] = {{7, 2, 0, 4, 1, 3, 8, 6, 9},
                                                        {9, 8, 6, 3, 1, 4, 0, 2, 7}};
        for (int round = 0; round < 150; ++round) {
            const auto channel = static_cast<std::uint32_t>(round % 5);
            // The channel changes each round and the kind every five, so 25 rounds cover each
            // pairing; 150 rounds go through them six times. Round 7, for example, gives channel 2
            // kind 1.
            velmo_engine_set_channel_instrument_type(e, channel, static_cast<std::uint32_t>((round / 5) % 5));
            velmo_engine_blend_set_corner_preset(e, channel, static_cast<std::uint32_t>(round % 4), 2);
            velmo_engine_blend_set_position(e, channel, 0.1f * static_cast<float>(round % 10), 0.5f);
            velmo_engine_sequencer_set_instrument_step_settings(e, channel,
                                                                static_cast<std::uint32_t>(round % 16), 1,
                                                                true, true, true, 50, 0.7f, 0.2f, 0.8f);
            const int32_t route = velmo_engine_add_lfo_route(e, 0, static_cast<int32_t>(channel), 2, 0.2f);
            // Removing the route at once keeps routes from piling up on LFO 0, which already
            // carries five from the set-up.
            velmo_engine_remove_lfo_route(e, 0, route);
            velmo_engine_sampler_set_slot_buffer(e, 0, static_cast<std::uint32_t>(round % 16), slot.data(),
                                                 500, 1, 44100.0f);
            // Hits the slot whose buffer was replaced just above, so the swap and the trigger
            // reach the engine close together.
            velmo_engine_sampler_trigger(e, 0, static_cast<std::uint32_t>(round % 16), 0.5f);
            velmo_engine_poly_trigger_chord(e, static_cast<std::uint8_t>(round), 0,
                                            static_cast<std::uint32_t>(round), 0, 1, 3, 0.5f);
            velmo_engine_set_effect_order(e, orders[round % 2].data(), 9);
            const int32_t track = velmo_engine_mixer_add_track(e, "Extra");
            velmo_engine_track_effect_add(e, static_cast<std::uint32_t>(track), 6);
            // True in rounds 9, 19 and so on up to 149, so the layout is reset 15 times, with ten
            // add_track calls before each reset.
            if (round % 10 == 9) {
                velmo_engine_mixer_reset_default_layout(e);
                velmo_engine_perf_clear_clip(e);
            }
            velmo_engine_granulator_trigger(e, 0.8f);
            std::this_thread::yield();
        }
    });
    std::thread settings([&] {
        std::array<VelmoMidiEvent, 64> events{};
        std::array<float, 5> peaks{};
        for (int round = 0; round < 2000; ++round) {
            // Climbs from 0 to 0.999 in steps of 0.001, twice over the 2000 rounds, so each write
            // differs from the one before.
            const float value = 0.001f * static_cast<float>(round % 1000);
            velmo_engine_set_channel_param(e, static_cast<std::uint32_t>(round % 5), 1, value);
            velmo_engine_set_instrument_gain(e, static_cast<std::uint32_t>(round % 5), value);
            velmo_engine_trigger_channel_with_velocity(e, static_cast<std::uint32_t>(round % 5), value);
            velmo_engine_set_lfo_amount(e, static_cast<std::uint32_t>(round % 8), value);
            velmo_engine_set_global_effect_param(e, 1, 2, value);
            // The offset keeps the gain between 0.5 and 1.499, so the track is never turned down
            // to silence.
            velmo_engine_mixer_set_track_gain(e, 0, value + 0.5f);
            velmo_engine_get_channel_peaks(e, peaks.data(), 5);
            velmo_engine_mixer_get_track_peak(e, 0);
            // Draining every 20th round makes 100 drains, leaving events time to collect between
            // them.
            if (round % 20 == 0) {
                velmo_engine_drain_midi_events(e, events.data(), 64);
                velmo_engine_sequencer_get_current_step(e);
            }
        }
    });
    structure.join();
    settings.join();
    // Let the render run on after the edits, then stop it.
    const long seen = blocks.load();
    while (blocks.load() < seen + 20) {
        std::this_thread::yield();
    }
    // Raised only after both editing threads have been joined. The render thread is then joined
    // too, so the error check below reads an engine that no other thread is using.
    stop.store(true);
    render_thread.join();
    EXPECT_FALSE(velmo_engine_has_error(e)) << velmo_engine_get_error_message(e);
}

}  // namespace
}  // namespace velmo::test
