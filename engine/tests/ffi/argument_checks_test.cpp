// The loop, clip and loop-effect calls check their arguments once, here at the C boundary: a bad argument is
// refused (false, or nothing for a call that returns nothing) and no command reaches the loop mixer, so the
// state stays as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_handle.h"
#include "engine_fixture.h"

namespace velmo::test {
namespace {

constexpr float kNaN = NAN;
constexpr float kInf = INFINITY;

TEST(ArgumentChecks, BadArgumentsAreRefusedAtTheCBoundaryAndPostNothing) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    const std::vector<float> loop = ramp_loop(100);
    ASSERT_TRUE(velmo_engine_clip_load(e, 0, 0, loop.data(), 100, 1, 44100.0f, 120.0f));
    ASSERT_EQ(velmo_engine_loop_effect_add(e, 0, 0), 0);
    render(e, 64);
    const std::uint64_t applied = e->mixer_control.commands_applied();

    // Each case answers whether the call was accepted: false for the calls that return nothing.
    const std::vector<std::pair<std::string, std::function<bool()>>> refusals = {
        {"position NaN", [&] { return velmo_engine_loop_set_position(e, 0, kNaN), false; }},
        {"position inf", [&] { return velmo_engine_loop_set_position(e, 0, kInf), false; }},
        {"loop start inf", [&] { return velmo_engine_loop_set_start(e, 0, kInf), false; }},
        {"loop end NaN", [&] { return velmo_engine_loop_set_end(e, 0, kNaN), false; }},
        {"speed NaN", [&] { return velmo_engine_loop_set_speed(e, 0, kNaN), false; }},
        {"speed -inf", [&] { return velmo_engine_loop_set_speed(e, 0, -kInf), false; }},
        {"gain inf", [&] { return velmo_engine_loop_set_gain(e, 0, kInf), false; }},
        {"source tempo NaN", [&] { return velmo_engine_loop_set_source_bpm(e, 0, kNaN), false; }},
        {"source tempo inf", [&] { return velmo_engine_loop_set_source_bpm(e, 0, kInf), false; }},
        {"load channel 4", [&] { return velmo_engine_loop_load(e, 4, loop.data(), 100, 1, 44100.0f); }},
        {"swap channel 4",
         [&] { return velmo_engine_loop_queue_swap(e, 4, loop.data(), 100, 1, 1, 44100.0f, 120.0f); }},
        {"playing channel 4", [&] { return velmo_engine_loop_set_playing(e, 4, true), false; }},
        {"gain channel 99", [&] { return velmo_engine_loop_set_gain(e, 99, 1.0f), false; }},
        {"restart channel 4", [&] { return velmo_engine_loop_restart(e, 4), false; }},
        {"cancel swap channel 4", [&] { return velmo_engine_loop_cancel_queued_swap(e, 4), false; }},
        {"mute channel 4", [&] { return velmo_engine_loop_set_mute(e, 4, true), false; }},
        {"solo channel 4", [&] { return velmo_engine_loop_set_solo(e, 4, true), false; }},
        {"pitch mode channel 4", [&] { return velmo_engine_loop_set_pitch_mode(e, 4, 1), false; }},
        {"source tempo channel 4", [&] { return velmo_engine_loop_set_source_bpm(e, 4, 120.0f), false; }},
        {"clip track 4",
         [&] { return velmo_engine_clip_load(e, 4, 0, loop.data(), 100, 1, 44100.0f, 120.0f); }},
        {"clip row 8",
         [&] { return velmo_engine_clip_load(e, 0, 8, loop.data(), 100, 1, 44100.0f, 120.0f); }},
        {"clip tempo 0",
         [&] { return velmo_engine_clip_load(e, 0, 1, loop.data(), 100, 1, 44100.0f, 0.0f); }},
        {"clip tempo NaN",
         [&] { return velmo_engine_clip_load(e, 0, 1, loop.data(), 100, 1, 44100.0f, kNaN); }},
        {"unload row 8", [&] { return velmo_engine_clip_unload(e, 0, 8); }},
        {"launch quantization 3", [&] { return velmo_engine_clip_launch(e, 0, 0, 3); }},
        {"launch row 8", [&] { return velmo_engine_clip_launch(e, 0, 8, 1); }},
        {"launch at NaN", [&] { return velmo_engine_clip_launch_at_beat(e, 0, 0, NAN); }},
        {"launch at track 4", [&] { return velmo_engine_clip_launch_at_beat(e, 4, 0, 8.0); }},
        {"scene row 8", [&] { return velmo_engine_clip_launch_scene(e, 8, 1); }},
        {"scene quantization 4", [&] { return velmo_engine_clip_launch_scene(e, 0, 4); }},
        {"scene at inf", [&] { return velmo_engine_clip_launch_scene_at_beat(e, 0, INFINITY); }},
        {"stop track 4", [&] { return velmo_engine_clip_stop(e, 4, 1); }},
        {"stop quantization 3", [&] { return velmo_engine_clip_stop(e, 0, 3); }},
        {"stop at NaN", [&] { return velmo_engine_clip_stop_at_beat(e, 0, NAN); }},
        {"cancel track 4", [&] { return velmo_engine_clip_cancel(e, 4), false; }},
        {"default quantization 3", [&] { return velmo_engine_clip_set_default_quantization(e, 3); }},
        {"trim NaN", [&] { return velmo_engine_clip_set_trim(e, 0, 0, 1, NAN, 0.5); }},
        {"trim equal", [&] { return velmo_engine_clip_set_trim(e, 0, 0, 1, 0.5, 0.5); }},
        {"trim beyond 1", [&] { return velmo_engine_clip_set_trim(e, 0, 0, 1, 0.2, 1.2); }},
        {"trim quantization 4", [&] { return velmo_engine_clip_set_trim(e, 0, 0, 4, 0.2, 0.5); }},
        {"trim empty slot", [&] { return velmo_engine_clip_set_trim(e, 0, 1, 1, 0.2, 0.5); }},
        {"effect id 5", [&] { return velmo_engine_loop_effect_add(e, 0, 5) >= 0; }},
        {"effect id 10", [&] { return velmo_engine_loop_effect_add(e, 0, 10) >= 0; }},
        {"effect channel 4", [&] { return velmo_engine_loop_effect_add(e, 4, 0) >= 0; }},
        {"effect param channel 4",
         [&] { return velmo_engine_loop_effect_set_param(e, 4, 0, 0, 1.0f), false; }},
        {"effect remove channel 4", [&] { return velmo_engine_loop_effect_remove(e, 4, 0); }},
        {"effect move channel 4", [&] { return velmo_engine_loop_effect_move(e, 4, 0, 0); }},
        {"effect clear channel 4", [&] { return velmo_engine_loop_effect_clear(e, 4), false; }},
    };
    for (const auto& [name, accepted] : refusals) {
        EXPECT_FALSE(accepted()) << name;
        EXPECT_FALSE(e->mixer_control.has_pending_commands()) << name;
    }
    render(e, 64);
    EXPECT_EQ(e->mixer_control.commands_applied(), applied);
    EXPECT_EQ(velmo_engine_loop_effect_count(e, 0), 1u);
    EXPECT_EQ(velmo_engine_clip_get_state(e, 0, 1), 0u);

    // Not errors: a source tempo of 0 or below clears the tempo, a pitch mode past 2 is the default mode.
    velmo_engine_loop_set_source_bpm(e, 0, -5.0f);
    velmo_engine_loop_set_pitch_mode(e, 0, 3);
    render(e, 64);
    EXPECT_EQ(e->mixer_control.commands_applied(), applied + 2);
    EXPECT_EQ(velmo_engine_loop_get_source_bpm(e, 0), 0.0f);
    EXPECT_EQ(velmo_engine_loop_get_pitch_mode(e, 0), 0u);
}

}  // namespace
}  // namespace velmo::test
