// The snapshot's clip slot and track sections are rewritten only when the grid says they changed, and the
// grid answers its frames and playheads from what it gathered at its last change: every way the grid can
// change must show in both at the end of the block it happened in.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "loop_fixtures.h"
#include "mixer/loop_mixer.h"

namespace velmo::mixer {
namespace {

using test::kRate;
using test::ramp;

constexpr std::uint64_t kFramesPerBeat = 22050;  // 120 BPM at 44.1 kHz

// Everything the slot and track sections show.
struct GridView {
    std::array<std::uint32_t, kSlots> slot_state{};
    std::array<double, kSlots> trim_start{};
    std::array<double, kSlots> trim_end{};
    std::array<std::int32_t, kTracks> active_row{};
    std::array<std::int32_t, kTracks> queued_row{};
    std::array<bool, kTracks> stop_pending{};
    std::array<double, kTracks> scheduled_beat{};

    bool operator==(const GridView&) const = default;
};

// What a reader with the control side's snapshot reader names shows of the sections.
template <typename Reader>
GridView view_of(const Reader& reader) {
    GridView view;
    for (std::uint64_t track = 0; track < kTracks; ++track) {
        for (std::uint64_t row = 0; row < kRows; ++row) {
            const std::size_t i = static_cast<std::size_t>(track * kRows + row);
            view.slot_state[i] = reader.clip_slot_state(track, row);
            view.trim_start[i] = reader.clip_trim_start(track, row);
            view.trim_end[i] = reader.clip_trim_end(track, row);
        }
        view.active_row[track] = reader.clip_active_row(track);
        view.queued_row[track] = reader.clip_queued_row(track);
        view.stop_pending[track] = reader.clip_stop_queued(track);
        view.scheduled_beat[track] = reader.clip_scheduled_beat(track);
    }
    return view;
}

// The grid itself, read directly under the snapshot reader's names.
struct DirectReader {
    const Mixer& mixer;

    std::uint32_t clip_slot_state(std::uint64_t track, std::uint64_t row) const {
        return mixer.clip_slot_state(track, row);
    }
    double clip_trim_start(std::uint64_t track, std::uint64_t row) const {
        return mixer.clip_trim_start(track, row);
    }
    double clip_trim_end(std::uint64_t track, std::uint64_t row) const {
        return mixer.clip_trim_end(track, row);
    }
    std::int32_t clip_active_row(std::uint64_t track) const { return mixer.clip_grid().active_row(track); }
    std::int32_t clip_queued_row(std::uint64_t track) const { return mixer.clip_queued_row(track); }
    bool clip_stop_queued(std::uint64_t track) const { return mixer.clip_grid().stop_pending(track); }
    double clip_scheduled_beat(std::uint64_t track) const { return mixer.clip_grid().scheduled_beat(track); }
};

GridView published(const MixerControl& control) {
    return view_of(control);
}

GridView direct(const Mixer& mixer) {
    return view_of(DirectReader{mixer});
}

// One block as the engine renders it: commands and snapshot at the start, the frames, the snapshot again.
void render_block(Mixer& mixer, std::size_t frames) {
    mixer.apply_pending_commands();
    mixer.publish_state();
    for (std::size_t i = 0; i < frames; ++i) {
        static_cast<void>(mixer.tick(kRate));
    }
    mixer.publish_state();
}

struct Step {
    std::string name;
    // Changes the grid, through the control side or the mixer's owner, possibly over frames of its own.
    std::function<void(Mixer&, MixerControl&)> act;
    // False for the one change that shows only in what the grid waits for (a trim firing).
    bool shows_in_sections = true;
};

// Every path that changes what the sections show, each step changing something, in an order in which each
// one has something to change.
std::vector<Step> steps() {
    const auto frames = [](std::uint64_t count) {
        return [count](Mixer& mixer, MixerControl&) { render_block(mixer, count); };
    };
    return {
        {"load through the control side",
         [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_load(0, 0, ramp(44100), 120.0f)); }},
        {"load by the owner",
         [](Mixer& m, MixerControl&) { ASSERT_TRUE(m.clip_grid().load(1, 2, ramp(44100), 120.0f)); }},
        {"load a third", [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_load(2, 7, ramp(22050), 90.0f)); }},
        {"queued launch", [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_launch(0, 0, 1)); }},
        {"transport start fires it", [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.transport_start()); }},
        {"trim at once",
         [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_set_trim(0, 0, kAtOnce, 0.25, 0.75)); }},
        {"trim on a boundary",
         [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_set_trim(0, 0, 2, 0.5, 0.125)); }},
        {"trim of a slot that does not play",
         [](Mixer& m, MixerControl&) {
             ASSERT_TRUE(m.clip_grid().set_trim(1, 2, 0, {&m.channel(0), kLoopChannels}, 0.1, 0.9));
         }},
        {"launch at a beat", [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_launch_at(1, 2, 2.0)); }},
        {"the launch at the beat fires", frames(2 * kFramesPerBeat)},
        {"scene launch", [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_launch_scene(7, 0)); }},
        {"cancel one track", [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_cancel(0)); }},
        {"cancel all", [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_cancel_all()); }},
        {"scene launch at a beat",
         [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_launch_scene_at(2, 8.0)); }},
        {"the scene fires, stopping the tracks without a clip in its row", frames(6 * kFramesPerBeat)},
        {"quantized stop", [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_stop(1, 1)); }},
        {"the stop fires", frames(kFramesPerBeat)},
        {"stop at a beat of a track that does not play",
         [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_stop_at(3, 9.5)); }},
        {"launch again", [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_launch(0, 0, 0)); }},
        {"the launch fires", frames(kFramesPerBeat / 2)},
        {"reloading the playing slot relaunches it",
         [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_load(0, 0, ramp(11025), 120.0f)); }},
        {"the relaunch fires", frames(4 * kFramesPerBeat)},
        {"trim on a quarter beat",
         [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_set_trim(0, 0, 0, 0.2, 0.6)); }},
        {"the trim fires, leaving nothing to wait for", frames(kFramesPerBeat / 2), false},
        {"unloading the playing slot waits for the boundary",
         [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_unload(0, 0)); }},
        {"the unload fires", frames(4 * kFramesPerBeat)},
        {"unloading a slot that does not play",
         [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_unload(2, 7)); }},
        {"launch for a channel command to detach",
         [](Mixer& m, MixerControl& c) {
             ASSERT_TRUE(c.clip_launch(1, 2, 0));
             render_block(m, kFramesPerBeat / 2);
         }},
        {"a channel command detaches the track",
         [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.set_playing(1, true)); }},
        {"launch for a loop load to detach",
         [](Mixer& m, MixerControl& c) {
             ASSERT_TRUE(c.clip_launch(1, 2, 0));
             render_block(m, kFramesPerBeat / 2);
         }},
        {"a loop load detaches the track",
         [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.load(1, ramp(4410))); }},
        {"queue for the transport stop to cancel",
         [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_launch(1, 2, 2)); }},
        {"transport stop cancels", [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.transport_stop()); }},
        {"queue for the reset to cancel",
         [](Mixer&, MixerControl& c) {
             ASSERT_TRUE(c.transport_start());
             ASSERT_TRUE(c.clip_launch_at(1, 2, 100.0));
         }},
        {"transport reset cancels", [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.transport_reset()); }},
        {"launch for the clear",
         [](Mixer& m, MixerControl& c) {
             ASSERT_TRUE(c.clip_launch(1, 2, 0));
             render_block(m, kFramesPerBeat / 2);
         }},
        {"clear", [](Mixer&, MixerControl& c) { ASSERT_TRUE(c.clip_clear()); }},
        {"owner's clear of a loaded column",
         [](Mixer& m, MixerControl&) {
             ASSERT_TRUE(m.clip_grid().load(3, 3, ramp(44100), 120.0f));
             ASSERT_TRUE(m.clip_grid().launch_quantized(3, 3, 0));
             render_block(m, kFramesPerBeat / 2);
             m.clip_grid().clear_column(3, {&m.channel(0), kLoopChannels});
         }},
    };
}

TEST(PublishedGrid, EveryChangeOfTheGridReachesTheSnapshotOfItsBlock) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    render_block(mixer, 64);
    GridView before = published(control);
    ASSERT_EQ(before, direct(mixer));
    for (const Step& step : steps()) {
        SCOPED_TRACE(step.name);
        step.act(mixer, control);
        render_block(mixer, 64);
        const GridView after = published(control);
        EXPECT_EQ(after, direct(mixer));
        // What the grid keeps of its tracks for every frame and playhead follows the tracks too.
        const ClipGrid& grid = mixer.clip_grid();
        bool waiting = false;
        for (std::uint64_t track = 0; track < kTracks; ++track) {
            const ClipTrackState& state = grid.track(track);
            waiting = waiting || state.pending_action || state.pending_trim;
            EXPECT_EQ(control.clip_active_playhead(track) >= 0.0, state.active.has_value()) << track;
        }
        EXPECT_EQ(grid.idle_until_changed(), !grid.running() || !waiting);
        // Each step changes what the sections show, so a change that did not reach the snapshot shows.
        if (step.shows_in_sections) {
            EXPECT_NE(after, before);
        }
        before = after;
    }
}

}  // namespace
}  // namespace velmo::mixer
