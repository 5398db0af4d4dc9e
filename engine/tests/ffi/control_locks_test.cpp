// Every control-side lock belongs to one engine. A control thread that holds one engine's locks (as one
// busy swapping that engine's instruments does) holds up no call on another engine, and the held engine's
// own calls wait for it and then go through.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <vector>

#include "engine/engine_handle.h"
#include "engine_fixture.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// What a control thread's calls on the engine answered: one call of every family with a control-side lock.
struct Answers {
    std::int32_t instrument_kind = -1;
    std::int32_t corner_preset = -1;
    std::int32_t route_id = -1;
    std::int32_t rack = -1;
    std::uint8_t step_enabled = 0;
    bool order_taken = false;
    std::uint32_t grain_frames = 0;
    bool armed = false;
};

Answers call_every_family(EngineHandle* e) {
    const std::vector<float> grains = sine(220.0, 44100.0, 4410, 0.3);
    Answers answers;
    velmo_engine_set_channel_instrument_type(e, 3, 4);
    answers.instrument_kind = velmo_engine_get_channel_instrument_type(e, 3);
    velmo_engine_blend_set_corner_preset(e, 1, 2, 3);
    answers.corner_preset = velmo_engine_blend_get_corner_preset(e, 1, 2);
    answers.route_id = velmo_engine_add_lfo_route(e, 0, 1, 2, 0.5f);
    answers.rack = velmo_engine_sampler_register(e);
    velmo_engine_sequencer_set_instrument_step(e, 2, 5, 1);
    answers.step_enabled = velmo_engine_sequencer_get_instrument_step_enabled(e, 2, 5);
    answers.order_taken = velmo_engine_move_effect(e, 9, 0);
    velmo_engine_granulator_set_buffer(e, grains.data(), static_cast<std::uint32_t>(grains.size()), 44100.0f);
    answers.grain_frames = velmo_engine_granulator_buffer_len(e);
    velmo_engine_perf_set_record_armed(e, true);
    answers.armed = velmo_engine_perf_is_record_armed(e);
    return answers;
}

void expect_every_call_went_through(const Answers& answers) {
    EXPECT_EQ(answers.instrument_kind, 4);
    EXPECT_EQ(answers.corner_preset, 3);
    EXPECT_EQ(answers.route_id, 0);
    EXPECT_EQ(answers.rack, 0);
    EXPECT_EQ(answers.step_enabled, 1);
    EXPECT_TRUE(answers.order_taken);
    EXPECT_EQ(answers.grain_frames, 4410u);
    EXPECT_TRUE(answers.armed);
}

TEST(ControlLocks, HoldingOneEnginesLocksHoldsUpNoOtherEngine) {
    const Engine held = make_engine();
    const Engine other = make_engine();
    std::unique_lock<realtime::SpinLock> records(held->control_side.lock);
    std::unique_lock<realtime::SpinLock> instruments(held->control_side.instrument_lock);

    std::future<Answers> other_calls =
        std::async(std::launch::async, [&] { return call_every_family(other.get()); });
    ASSERT_EQ(other_calls.wait_for(30s), std::future_status::ready)
        << "a call on one engine waits for a lock another engine holds";
    expect_every_call_went_through(other_calls.get());

    // The held engine's own calls wait for its locks (a call that came back now would have taken none)...
    std::future<Answers> own_calls =
        std::async(std::launch::async, [&] { return call_every_family(held.get()); });
    EXPECT_EQ(own_calls.wait_for(100ms), std::future_status::timeout)
        << "an instrument swap went ahead while another control thread held the engine's instrument lock";
    // ...and go through once the holder lets go.
    instruments.unlock();
    records.unlock();
    ASSERT_EQ(own_calls.wait_for(30s), std::future_status::ready);
    expect_every_call_went_through(own_calls.get());
}

}  // namespace
}  // namespace velmo::test
