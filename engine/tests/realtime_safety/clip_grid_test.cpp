// The clip grid's side of the loop mixer under the RealtimeSanitizer: clips launched on quarter beats, beats
// and bars, scenes, launches and stops at a beat, trims on a boundary and at once, cancelled launches, and a
// playing clip unloaded (its channel keeps the samples until something replaces them). Clips play through the
// loop channels with the application's effects, time-stretched from their own tempos. Every change is posted
// from the control side before the scope; inside it only blocks render.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "realtime_harness.h"
#include "render_scenarios.h"

namespace velmo::test {
namespace {

constexpr std::uint32_t kTracks = 4;
constexpr std::uint32_t kRows = 3;
constexpr std::uint32_t kQuarterBeat = 0;
constexpr std::uint32_t kBeat = 1;
constexpr std::uint32_t kBar = 2;
constexpr std::uint32_t kTrimAtOnce = 3;

// Two bars of a clip at its own tempo (90 to 150 BPM), mono or stereo, at 44.1 or 48 kHz.
void load_clips(EngineHandle* engine) {
    for (std::uint32_t track = 0; track < kTracks; ++track) {
        for (const std::uint32_t id : {0u, 2u, 1u, 6u}) {
            ASSERT_GE(velmo_engine_loop_effect_add(engine, track, id), 0);
        }
        velmo_engine_loop_effect_set_param(engine, track, 2, 2, 0.3f);
        for (std::uint32_t row = 0; row < kRows; ++row) {
            const float bpm = 90.0f + 20.0f * static_cast<float>((track + row) % 4);
            const float rate = (track + row) % 2 == 0 ? kSampleRate : 48000.0f;
            const std::uint32_t channels = 1 + row % 2;
            const auto frames = static_cast<std::uint32_t>(8.0 * 60.0 / bpm * rate);
            const std::vector<float> clip =
                tone_loop(frames, channels, 150.0 + 60.0 * track + 20.0 * row, rate);
            ASSERT_TRUE(velmo_engine_clip_load(engine, track, row, clip.data(), frames, channels, rate, bpm));
        }
    }
}

std::array<std::int32_t, kTracks> active_rows(const EngineHandle* engine) {
    std::array<std::int32_t, kTracks> rows{};
    for (std::uint32_t track = 0; track < kTracks; ++track) {
        rows[track] = velmo_engine_clip_get_active_row(engine, track);
    }
    return rows;
}

// One round: what the control side posts, and the active rows expected once three seconds (six beats) have
// rendered.
struct Round {
    const char* name;
    void (*post)(EngineHandle*);
    std::array<std::int32_t, kTracks> expected_rows;
};

const Round kRounds[] = {
    {"scene on the next bar",
     [](EngineHandle* e) { ASSERT_TRUE(velmo_engine_clip_launch_scene(e, 0, kBar)); },
     {0, 0, 0, 0}},
    {"launches on a quarter beat and a beat, a stop on the bar",
     [](EngineHandle* e) {
         ASSERT_TRUE(velmo_engine_clip_launch(e, 0, 1, kQuarterBeat));
         ASSERT_TRUE(velmo_engine_clip_launch(e, 1, 2, kBeat));
         ASSERT_TRUE(velmo_engine_clip_stop(e, 3, kBar));
     },
     {1, 2, 0, -1}},
    {"trims on a boundary and at once, a launch at a beat",
     [](EngineHandle* e) {
         ASSERT_TRUE(velmo_engine_clip_set_trim(e, 0, 1, kBeat, 0.25, 0.75));
         ASSERT_TRUE(velmo_engine_clip_set_trim(e, 2, 0, kTrimAtOnce, 0.9, 0.4));
         const double beat = velmo_engine_transport_get_beat_position(e);
         ASSERT_TRUE(velmo_engine_clip_launch_at_beat(e, 3, 2, beat + 2.5));
     },
     {1, 2, 0, 2}},
    {"a cancelled launch, a stop at a beat, a playing clip unloaded",
     [](EngineHandle* e) {
         ASSERT_TRUE(velmo_engine_clip_launch(e, 1, 0, kBar));
         velmo_engine_clip_cancel(e, 1);
         const double beat = velmo_engine_transport_get_beat_position(e);
         ASSERT_TRUE(velmo_engine_clip_stop_at_beat(e, 2, beat + 1.0));
         ASSERT_TRUE(velmo_engine_clip_unload(e, 0, 1));
     },
     {-1, 2, -1, 2}},
    {"a scene over everything, then all cancelled but one launch",
     [](EngineHandle* e) {
         ASSERT_TRUE(velmo_engine_clip_launch_scene(e, 2, kBeat));
         velmo_engine_clip_cancel_all(e);
         ASSERT_TRUE(velmo_engine_clip_launch(e, 0, 2, kBeat));
     },
     {2, 2, -1, 2}},
};

TEST(RealtimeClipGrid, LaunchesStopsAndTrimsLandWithoutBlockingCalls) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        load_clips(e);
        velmo_engine_sequencer_start(e);
        BlockRenderer renderer(e);
        BlockTally warm_up;
        renderer.render_for(22050, warm_up);

        for (const Round& round : kRounds) {
            SCOPED_TRACE(round.name);
            round.post(e);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
            BlockTally tally;
            {
                const RealtimeScope scope;
                renderer.render_for(3 * 44100, tally);
            }
            EXPECT_EQ(active_rows(e), round.expected_rows);
            EXPECT_EQ(tally.non_finite, 0u);
            EXPECT_FALSE(velmo_engine_has_error(e)) << velmo_engine_get_error_message(e);
        }
    });
}

}  // namespace
}  // namespace velmo::test
