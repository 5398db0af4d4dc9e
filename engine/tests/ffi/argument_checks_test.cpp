// Every family of calls checks its arguments once, here at the C boundary: a bad argument is refused (false,
// −1, or nothing for a call that returns nothing), no command or edit reaches the render side, and what the
// engine reports stays as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_handle.h"
#include "engine_fixture.h"
#include "instruments/granulator.h"
#include "instruments/poly_synth.h"
#include "instruments/sampler.h"

namespace velmo::test {
namespace {

// NaN compares false with everything, so a range check written as "below the minimum or above the
// maximum" lets it through. That is why it has cases of its own beside the infinities.
constexpr float kNaN = NAN;
constexpr float kInf = INFINITY;

// Runs a table of bad calls for loops, clips and loop effects on one engine and judges them in two
// ways: right after each call by its answer and the pending commands, then after one rendered
// block by the count of applied commands. Two odd but valid calls at the end show that the count
// does move when a call is accepted.
TEST(ArgumentChecks, BadArgumentsAreRefusedAtTheCBoundaryAndPostNothing) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    // The closures below capture this buffer by reference and pass it as 100 mono frames, so it
    // must outlive them. Being a good buffer, it leaves the channel, row or tempo as the one bad
    // argument of each load.
    const std::vector<float> loop = ramp_loop(100);
    // Track 0, row 0 must hold a clip, or the launch and trim cases with a bad quantization or bad
    // bounds could be refused merely because the slot is empty.
    ASSERT_TRUE(velmo_engine_clip_load(e, 0, 0, loop.data(), 100, 1, 44100.0f, 120.0f));
    // An accepted add answers 0 or more, which is why the refused adds below are tested with ">=
    // 0". This one effect on channel 0 also gives a stray remove or clear something to damage.
    ASSERT_EQ(velmo_engine_loop_effect_add(e, 0, 0), 0);
    // Lets the render side take whatever the setup posted. Otherwise those commands would still be
    // pending at the first case and would be counted against the refusals later.
    render(e, 64);
    // The baseline is taken after the setup block and before the first bad call, so any later rise
    // belongs to the calls under test.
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
    // No block is rendered between cases, so a command posted by one of them would still be
    // waiting when the next ones are checked. If several names fail on pending commands, the first
    // is the one to look at.
    for (const auto& [name, accepted] : refusals) {
        // For calls that return nothing, the comma expression in the table yields false whatever
        // happened, so this line proves something only for calls with an answer. The others rest
        // on the checks that follow.
        EXPECT_FALSE(accepted()) << name;
        EXPECT_FALSE(e->mixer_control.has_pending_commands()) << name;
    }
    // Gives a command that slipped past the pending check a block in which to be applied, so that
    // the count below would rise.
    render(e, 64);
    // Comparing the count also catches a command whose effect no reader reports, or one that set a
    // value to what it already was.
    EXPECT_EQ(e->mixer_control.commands_applied(), applied);
    // Still the one effect from the setup. Had channel 4 been wrapped round to 0 (4 modulo 4)
    // instead of refused, the add would have made this 2, and the remove or clear would have made
    // it 0.
    EXPECT_EQ(velmo_engine_loop_effect_count(e, 0), 1u);
    // Row 1 was the target of the two loads with a tempo of 0 and NaN. It must still be empty,
    // which the "trim empty slot" case relies on too.
    EXPECT_EQ(velmo_engine_clip_get_state(e, 0, 1), 0u);

    // Not errors: a source tempo of 0 or below clears the tempo, a pitch mode past 2 is the default mode.
    velmo_engine_loop_set_source_bpm(e, 0, -5.0f);
    velmo_engine_loop_set_pitch_mode(e, 0, 3);
    render(e, 64);
    // Two accepted calls, one command each. The exact difference of 2 shows that the counter
    // follows accepted calls, which gives the unchanged count after the refusals its meaning.
    EXPECT_EQ(e->mixer_control.commands_applied(), applied + 2);
    // The tempo that was passed, −5, reads back as 0: a negative value is not stored as it came.
    EXPECT_EQ(velmo_engine_loop_get_source_bpm(e, 0), 0.0f);
    // Mode 3 reads back as 0; it is not clamped to the nearest valid mode, 2.
    EXPECT_EQ(velmo_engine_loop_get_pitch_mode(e, 0), 0u);
}

// Everything the instrument, blend-pad, step, chord, granulator, sampler, LFO, master-bus, recorder and tempo
// calls can change, as their readers (and, for the few with none, the engine's own words) report it.
std::vector<double> engine_state(EngineHandle* e) {
    // One flat list lets two snapshots be compared with a single ==. The position of a value
    // carries its meaning, so the order of the reads below must be the same on each call. A NaN
    // that got into a field makes the lists unequal, since NaN differs even from itself.
    std::vector<double> state;
    // Flags, 32-bit integers and floats all convert to double without loss, so distinct values of
    // these types stay distinct in the list.
    const auto add = [&](double value) { state.push_back(value); };
    for (std::uint32_t channel = 0; channel < velmo_engine_instrument_count(); ++channel) {
        add(velmo_engine_get_channel_instrument_type(e, channel));
        add(velmo_engine_get_instrument_gain(e, channel));
        add(velmo_engine_get_instrument_pan(e, channel));
        add(velmo_engine_get_instrument_mute(e, channel));
        add(velmo_engine_get_instrument_solo(e, channel));
        add(velmo_engine_get_channel_tuning(e, channel));
        // Read from the field itself with load(), which leaves the flag set: taking the snapshot
        // must not swallow a trigger that waits for the next block.
        add(e->channels[channel].trigger_pending.load());
        add(velmo_engine_blend_is_enabled(e, channel));
        add(velmo_engine_blend_get_position_x(e, channel));
        add(velmo_engine_blend_get_position_y(e, channel));
        for (std::uint32_t corner = 0; corner < 4; ++corner) {
            add(velmo_engine_blend_get_corner_preset(e, channel, corner));
        }
        for (std::uint32_t step = 0; step < velmo_engine_sequencer_step_count(); ++step) {
            add(velmo_engine_sequencer_get_instrument_step_enabled(e, channel, step));
            add(velmo_engine_sequencer_get_instrument_step_velocity(e, channel, step));
            add(velmo_engine_sequencer_get_instrument_step_note(e, channel, step));
        }
    }
    for (std::uint32_t param = 0; param < velmo_engine_kick_param_count(); ++param) {
        add(velmo_engine_get_kick_param(e, param));
    }
    for (std::size_t param = 0; param < instruments::kPolySynthParameterCount; ++param) {
        // The target is read because it changes as soon as a parameter is set. The accepted chord
        // parameter case below depends on this, as it renders nothing between the call and the
        // snapshot.
        add(e->poly.params()[param].target());
    }
    for (std::uint32_t param = 0; param < instruments::kGranulatorParameterCount; ++param) {
        add(velmo_engine_granulator_get_param(e, param));
    }
    // Length and rate together stand for the grain source: a refused buffer must leave both as
    // they were, whether it was null, empty or had a rate of 0.
    add(velmo_engine_granulator_buffer_len(e));
    add(velmo_engine_granulator_buffer_sample_rate(e));
    for (std::uint32_t slot = 0; slot < instruments::kSlotCount; ++slot) {
        add(velmo_engine_sampler_slot_frames(e, 0, slot));
    }
    for (std::uint32_t step = 0; step < instruments::kStepCount; ++step) {
        // Fresh zeros on each pass keep the snapshot repeatable: if the reader leaves an output
        // unwritten, the list gets 0 and not the value of the step before.
        std::uint8_t active = 0;
        std::int32_t slot = 0;
        float velocity = 0.0f;
        // The answer of the reader goes into the list as well as its three outputs, so a step that
        // became readable or unreadable would also count as a change.
        add(velmo_engine_sampler_get_step(e, 0, step, &active, &slot, &velocity));
        add(active);
        add(slot);
        add(velocity);
    }
    // Starting a pattern is seen through its pending start beat, so this is where a start with a
    // bad quantization would leave its trace.
    add(velmo_engine_sampler_get_pending_start_beat(e, 0));
    for (std::uint32_t lfo = 0; lfo < velmo_engine_lfo_count(); ++lfo) {
        add(velmo_engine_get_lfo_enabled(e, lfo));
        add(velmo_engine_get_lfo_timing(e, lfo));
        add(velmo_engine_get_lfo_amount(e, lfo));
        add(velmo_engine_get_lfo_offset(e, lfo));
        add(velmo_engine_get_lfo_route_count(e, lfo));
    }
    // Sized from the engine's own count, because the reader is told the capacity and writes into
    // this memory. The elements start at 0, so the list has the same length and defined contents
    // on each call.
    std::vector<std::uint32_t> order(velmo_engine_reorderable_effect_count());
    velmo_engine_get_effect_order(e, order.data(), static_cast<std::uint32_t>(order.size()));
    state.insert(state.end(), order.begin(), order.end());
    for (std::uint32_t id = 0; id < velmo_engine_global_effect_count(); ++id) {
        add(velmo_engine_get_global_effect_enabled(e, id));
    }
    add(velmo_engine_get_bpm(e));
    add(velmo_engine_get_swing(e));
    add(velmo_engine_get_master_gain(e));
    // Comparable between snapshots only because the tests take them without rendering in between;
    // a block rendered while the sequencer runs would move the position on its own.
    add(velmo_engine_sequencer_get_beat_position(e));
    add(velmo_engine_perf_get_record_mode(e));
    return state;
}

// Takes a snapshot with engine_state after the setup and compares it again after each bad call,
// while both routes to the render side must stay empty. A second table of good calls then proves
// that the snapshot is sensitive enough to notice a change.
TEST(ArgumentChecks, EveryOtherFamilyRefusesBadArgumentsAndLeavesTheEngineAsItWas) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    const std::vector<float> hit = ramp_loop(100);
    // Registers the rack that answers to index 0. Rack 1 stays unregistered on purpose, as one of
    // the refusals needs such a rack.
    ASSERT_EQ(velmo_engine_sampler_register(e), 0);
    // Only slot 0 gets a sound, which leaves slot 1 empty for the "sampler hit empty slot" case.
    ASSERT_TRUE(velmo_engine_sampler_set_slot_buffer(e, 0, 0, hit.data(), 100, 1, 44100.0f));
    // With one route on LFO 0, a clear for LFO 8 that landed on LFO 0 would show as a route count
    // falling from 1 to 0. Without a route it would change nothing visible.
    ASSERT_GE(velmo_engine_add_lfo_route(e, 0, 0, 0, 0.5f), 0);
    velmo_engine_blend_enable(e, 0);
    // Empties the mailbox and the mixer commands after the setup, so that anything found waiting
    // in the loop was posted by a refused call.
    render(e, 64);
    const std::vector<double> before = engine_state(e);
    // One entry for each of the 16 steps, so the pattern itself is valid and channel 5 is the only
    // reason to refuse it.
    const std::vector<std::uint8_t> pattern(16, 1);
    // Nine distinct ids, the right number for an order, but with 5, the soft clipper, in the place
    // of 7. Only the forbidden id can be the reason for refusal.
    const std::vector<std::uint32_t> soft_clipper_in_order = {5, 2, 0, 4, 1, 3, 8, 6, 9};
    // Id 7 stands twice and 2 is missing. Skipping the first element gives 7, 0, 4, 1, 3, 8, 6, 9:
    // eight distinct ids without the soft clipper, so in the "order of 8" case only the length is
    // wrong.
    const std::vector<std::uint32_t> repeated_in_order = {7, 7, 0, 4, 1, 3, 8, 6, 9};

    // Each case answers whether the call was accepted: false for the calls that return nothing.
    const std::vector<std::pair<std::string, std::function<bool()>>> refusals = {
        {"instrument kind 5", [&] { return velmo_engine_set_channel_instrument_type(e, 1, 5), false; }},
        {"instrument channel 5", [&] { return velmo_engine_set_channel_instrument_type(e, 5, 0), false; }},
        {"parameter channel 5", [&] { return velmo_engine_set_channel_param(e, 5, 0, 0.3f), false; }},
        {"tuning channel 5", [&] { return velmo_engine_set_channel_tuning(e, 5, 0.3f), false; }},
        {"bass preset 4", [&] { return velmo_engine_load_bass_preset(e, 4), false; }},
        {"gain channel 5", [&] { return velmo_engine_set_instrument_gain(e, 5, 0.3f), false; }},
        {"pan channel 5", [&] { return velmo_engine_set_instrument_pan(e, 5, 0.1f), false; }},
        {"mute channel 5", [&] { return velmo_engine_set_instrument_mute(e, 5, true), false; }},
        {"solo channel 5", [&] { return velmo_engine_set_instrument_solo(e, 5, true), false; }},
        {"trigger channel 5", [&] { return velmo_engine_trigger_channel_with_velocity(e, 5, 0.5f), false; }},
        {"blend enable channel 5", [&] { return velmo_engine_blend_enable(e, 5), false; }},
        {"blend position channel 5",
         [&] { return velmo_engine_blend_set_position(e, 5, 0.1f, 0.9f), false; }},
        {"corner 4", [&] { return velmo_engine_blend_set_corner_preset(e, 0, 4, 1), false; }},
        {"corner channel 5", [&] { return velmo_engine_blend_set_corner_preset(e, 5, 0, 1), false; }},
        {"reset corners channel 5", [&] { return velmo_engine_blend_reset_corners(e, 5), false; }},
        {"step channel 5", [&] { return velmo_engine_sequencer_set_instrument_step(e, 5, 0, 1), false; }},
        {"step 16", [&] { return velmo_engine_sequencer_set_instrument_step(e, 0, 16, 1), false; }},
        {"step note channel 5",
         [&] { return velmo_engine_sequencer_set_instrument_step_note(e, 5, 0, 60), false; }},
        {"pattern channel 5",
         [&] { return velmo_engine_sequencer_set_instrument_pattern(e, 5, pattern.data()), false; }},
        {"pattern null", [&] { return velmo_engine_sequencer_set_instrument_pattern(e, 0, nullptr), false; }},
        {"note pattern null",
         [&] { return velmo_engine_sequencer_set_instrument_note_pattern(e, 0, nullptr), false; }},
        {"chord parameter 14", [&] { return velmo_engine_poly_set_param(e, 14, 0.3f), false; }},
        {"grain parameter 12", [&] { return velmo_engine_granulator_set_param(e, 12, 0.3f), false; }},
        {"grain source null", [&] { return velmo_engine_granulator_set_buffer(e, nullptr, 100, 44100.0f); }},
        {"grain source empty",
         [&] { return velmo_engine_granulator_set_buffer(e, hit.data(), 0, 44100.0f); }},
        {"grain source rate 0", [&] { return velmo_engine_granulator_set_buffer(e, hit.data(), 100, 0.0f); }},
        {"sampler hit rack 4", [&] { return velmo_engine_sampler_trigger(e, 4, 0, 1.0f); }},
        {"sampler hit slot 16", [&] { return velmo_engine_sampler_trigger(e, 0, 16, 1.0f); }},
        {"sampler hit empty slot", [&] { return velmo_engine_sampler_trigger(e, 0, 1, 1.0f); }},
        {"sampler slot 16",
         [&] { return velmo_engine_sampler_set_slot_buffer(e, 0, 16, hit.data(), 100, 1, 44100.0f); }},
        {"sampler 3 channels",
         [&] { return velmo_engine_sampler_set_slot_buffer(e, 0, 1, hit.data(), 33, 3, 44100.0f); }},
        {"sampler rack 1 unregistered",
         [&] { return velmo_engine_sampler_set_slot_buffer(e, 1, 0, hit.data(), 100, 1, 44100.0f); }},
        {"sampler step 16", [&] { return velmo_engine_sampler_set_step(e, 0, 16, 1, 0, 1.0f); }},
        {"sampler step slot 16", [&] { return velmo_engine_sampler_set_step(e, 0, 0, 1, 16, 1.0f); }},
        {"sampler pattern quantization 3", [&] { return velmo_engine_sampler_start_pattern(e, 0, 3); }},
        {"lfo 8 enabled", [&] { return velmo_engine_set_lfo_enabled(e, 8, true), false; }},
        {"lfo timing 8", [&] { return velmo_engine_set_lfo_timing(e, 0, 8), false; }},
        {"lfo 8 amount", [&] { return velmo_engine_set_lfo_amount(e, 8, 0.3f), false; }},
        {"lfo 8 route", [&] { return velmo_engine_add_lfo_route(e, 8, 0, 0, 0.5f) >= 0; }},
        {"lfo 8 clear routes", [&] { return velmo_engine_clear_lfo_routes(e, 8), false; }},
        {"order with the soft clipper",
         [&] { return velmo_engine_set_effect_order(e, soft_clipper_in_order.data(), 9); }},
        {"order with an id twice",
         [&] { return velmo_engine_set_effect_order(e, repeated_in_order.data(), 9); }},
        {"order of 8", [&] { return velmo_engine_set_effect_order(e, repeated_in_order.data() + 1, 8); }},
        {"move the soft clipper", [&] { return velmo_engine_move_effect(e, 5, 0); }},
        {"move to position 9", [&] { return velmo_engine_move_effect(e, 7, 9); }},
        {"enable effect id 10", [&] { return velmo_engine_set_global_effect_enabled(e, 10, true), false; }},
        {"record mode 2", [&] { return velmo_engine_perf_set_record_mode(e, 2), false; }},
        {"tempo NaN", [&] { return velmo_engine_set_bpm(e, kNaN), false; }},
        {"tempo 0", [&] { return velmo_engine_set_bpm(e, 0.0f), false; }},
        {"tempo -inf", [&] { return velmo_engine_set_bpm(e, -kInf), false; }},
        {"swing NaN", [&] { return velmo_engine_set_swing(e, kNaN), false; }},
        {"beat position inf", [&] { return velmo_engine_sequencer_set_beat_position(e, INFINITY), false; }},
        {"start at beat NaN",
         [&] { return velmo_engine_sequencer_start_at_host_time(e, 1'000'000, kNaN), false; }},
        {"master gain inf", [&] { return velmo_engine_set_master_gain(e, kInf), false; }},
    };
    for (const auto& [name, accepted] : refusals) {
        EXPECT_FALSE(accepted()) << name;
        // Calls reach the render side by two routes, the mailbox and the mixer commands, so both
        // are checked; a post on one of them would not show on the other.
        EXPECT_FALSE(e->mailbox.maybe_waiting()) << name;
        EXPECT_FALSE(e->mixer_control.has_pending_commands()) << name;
        // The comparison is with the state before the first case, so a change made by one bad call
        // keeps failing for those after it. Here too the first name reported is the one that
        // matters.
        EXPECT_EQ(engine_state(e), before) << name;
    }

    // The same calls with good arguments each change what the engine reports at once, so a refusal above
    // that had changed anything would have shown.
    const std::vector<std::pair<std::string, std::function<void()>>> accepted = {
        {"instrument kind", [&] { velmo_engine_set_channel_instrument_type(e, 1, 0); }},
        {"gain", [&] { velmo_engine_set_instrument_gain(e, 4, 0.3f); }},
        {"trigger", [&] { velmo_engine_trigger_channel_with_velocity(e, 4, 0.5f); }},
        {"corner", [&] { velmo_engine_blend_set_corner_preset(e, 0, 3, 1); }},
        {"step", [&] { velmo_engine_sequencer_set_instrument_step(e, 4, 15, 1); }},
        {"chord parameter", [&] { velmo_engine_poly_set_param(e, 13, 0.3f); }},
        {"grain parameter", [&] { velmo_engine_granulator_set_param(e, 11, 0.3f); }},
        {"sampler step", [&] { velmo_engine_sampler_set_step(e, 0, 15, 1, 15, 0.5f); }},
        {"lfo timing", [&] { velmo_engine_set_lfo_timing(e, 0, 7); }},
        {"effect enabled", [&] { velmo_engine_set_global_effect_enabled(e, 9, true); }},
        {"tempo", [&] { velmo_engine_set_bpm(e, 97.0f); }},
    };
    // Each good call is compared with the state just before it, not with the starting state.
    // Otherwise the first change would make all the later cases pass whether or not they did
    // anything.
    std::vector<double> previous = before;
    for (const auto& [name, call] : accepted) {
        // The good calls sit at the edge of the valid range: channel 4, corner 3, step 15, chord
        // parameter 13, grain parameter 11, LFO timing 7 and effect 9, each one below a value
        // refused above. Nothing is rendered afterwards, so the change must be visible from the
        // call alone.
        call();
        const std::vector<double> now = engine_state(e);
        // Says that something changed, not what. A value added to the table must therefore differ
        // from the one the engine already holds, as a tempo equal to the current one would fail
        // here.
        EXPECT_NE(now, previous) << name;
        previous = now;
    }
}

}  // namespace
}  // namespace velmo::test
