/*
 * Runs a clip grid and its loop channels one frame at a time and checks the exact frame on which
 * launches, stops, trims and reloads take hold. The requests made here mostly wait in the grid as
 * a pending action for a beat, and the rig lets the grid act on it just before the channels
 * produce that frame. The tests then read both sides: the grid for its rows, beats and slot
 * states, the channels for the buffer, loop window and position they were given. Channels are lent
 * to the grid call by call, so one that was loaded directly can be stopped by the grid as well.
 */
#include "mixer/clip_grid.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <stdexcept>

#include "loop_fixtures.h"

namespace velmo::mixer {
namespace {

using test::kRate;
using test::ramp;

// At 120 BPM and 44,100 Hz one beat is 22,050 frames.
constexpr std::uint64_t kFramesPerBeat = 22050;

// The grid beside four loop channels, stepped frame by frame as the mixer steps it.
struct Rig {
    std::array<LoopChannel, kTracks> channels{LoopChannel(kRate), LoopChannel(kRate), LoopChannel(kRate),
                                              LoopChannel(kRate)};
    ClipGrid grid{kRate, 120.0f};

    // The view points into this rig's own array, so it is made afresh for each call and must not
    // outlive the rig.
    ClipGrid::Channels span() { return {channels.data(), channels.size()}; }

    // The grid acts before the channels tick, so an action due on a beat is already heard in the
    // frame of that beat. The transport moves last: after frames(22050) from a start at 0 it
    // stands on beat 1, but an action due exactly there has not run yet and needs one more frame.
    void frames(std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) {
            grid.before_tick(span());
            for (LoopChannel& channel : channels) {
                channel.tick(kRate);
            }
            grid.advance_transport();
        }
    }
    // Runs until a track becomes active (or the limit); returns the frames run before the frame it fired in.
    std::uint64_t frames_until_active(std::uint64_t track, std::int32_t row, std::uint64_t limit) {
        for (std::uint64_t i = 0; i < limit; ++i) {
            grid.before_tick(span());
            // Returns in the middle of a frame: the grid has acted, but the channels have not
            // ticked and the transport has not advanced. The count is therefore the index of the
            // firing frame, 0 when it fires at once, while a result equal to the limit means the
            // row never became active within it.
            if (grid.active_row(track) == row) {
                return i;
            }
            for (LoopChannel& channel : channels) {
                channel.tick(kRate);
            }
            grid.advance_transport();
        }
        return limit;
    }
    // The default 4,410 frames at 120 BPM last 0.2 beat. The offset is the value of the first
    // sample, which lets a test tell two clips of the same length apart by reading one sample.
    bool load(std::uint64_t track, std::uint64_t row, std::size_t frames = 4410, float offset = 0.0f) {
        return grid.load(track, row, ramp(frames, offset), 120.0f);
    }
};

TEST(ClipGridQuantization, NextBoundaryIsStrictlyAfterTheBeat) {
    struct Case {
        double beat, quantum, expected;
    };
    // A beat within a small tolerance of a multiple counts as standing on it and moves on to the
    // next one. So 2.9999999999, which is 1e-10 short of 3, gives 4, while 2.99999999, which is
    // 1e-8 short, still gives 3.
    const Case cases[] = {
        {3.0, 1.0, 4.0},   {3.0000000001, 1.0, 4.0}, {2.9999999999, 1.0, 4.0}, {2.5, 1.0, 3.0},
        {0.0, 4.0, 4.0},   {4.0, 4.0, 8.0},          {3.9, 4.0, 4.0},          {1.1, 0.25, 1.25},
        {1.25, 0.25, 1.5}, {2.99999999, 1.0, 3.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(next_boundary(c.beat, c.quantum), c.expected) << c.beat << " / " << c.quantum;
    }
}

TEST(ClipGridQuantization, StoppedTransportTargetsZeroAndBadIndicesThrow) {
    ClipGrid grid(kRate, 120.0f);
    // With the transport stopped there is no beat to count from, so the target is 0 and a launch
    // becomes due as soon as the transport starts. Valid quantization indices are 0 to 2.
    EXPECT_EQ(grid.quantized_target(1), 0.0);
    EXPECT_THROW(grid.quantized_target(3), std::out_of_range);
}

TEST(ClipGridLaunch, QuantizedLaunchFiresOnTheBoundaryFrame) {
    struct Case {
        std::uint64_t start_frame;
        std::uint8_t quantization;
        std::uint64_t fire_frame;
    };
    // Quantization 0 is a quarter of a beat, 1 a beat and 2 a bar of four beats. Beat 1.25 lies at
    // 27,562.5 frames and the integer division gives 27,562, so that launch is expected on the
    // last frame before the boundary, not on the first one after it.
    const Case cases[] = {
        {0, 2, 4 * kFramesPerBeat},                             // bar from beat 0: beat 4
        {4 * kFramesPerBeat, 2, 8 * kFramesPerBeat},            // on a bar line: the next one
        {kFramesPerBeat * 39 / 10, 2, 4 * kFramesPerBeat},      // beat 3.9: beat 4
        {kFramesPerBeat * 11 / 10, 0, kFramesPerBeat * 5 / 4},  // beat 1.1, quarter: 1.25
        {kFramesPerBeat * 3, 1, kFramesPerBeat * 4},            // beat 3, beat: 4
    };
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.load(1, 3));
        rig.grid.transport_start(rig.span());
        rig.frames(c.start_frame);
        ASSERT_TRUE(rig.grid.launch_quantized(1, 3, c.quantization));
        EXPECT_EQ(rig.grid.queued_row(1), 3);
        EXPECT_EQ(rig.grid.slot_state(1, 3), kSlotLoaded | kSlotQueued);
        // The wait is counted from the launch, so the start frame is added back before comparing.
        // From beat 3.9, frame 85,995, the bar at frame 88,200 is 2,205 frames away.
        const std::uint64_t waited = rig.frames_until_active(1, 3, 10 * kFramesPerBeat);
        EXPECT_EQ(c.start_frame + waited, c.fire_frame) << "from frame " << c.start_frame;
        const LoopChannel& channel = rig.channels[1];
        EXPECT_TRUE(channel.playing());
        EXPECT_EQ(channel.pitch_mode(), mixer::kTimeStretch);
        EXPECT_EQ(channel.speed(), 1.0f);
        EXPECT_EQ(channel.buffer()->source_bpm(), std::optional<float>(120.0f));
        EXPECT_EQ(rig.grid.slot_state(1, 3), kSlotLoaded | kSlotActive);
        EXPECT_EQ(rig.grid.queued_row(1), -1);
    }
}

TEST(ClipGridLaunch, LaunchWhileStoppedFiresOnTheFirstFrameAfterStart) {
    Rig rig;
    // The seek puts the transport past beat 0, so the launch scheduled for 0 is already due when
    // the transport starts at 2.7. It must fire then and not be taken for a passed beat. Frames
    // run while stopped leave it waiting.
    rig.grid.transport_seek(rig.span(), 2.7);
    ASSERT_TRUE(rig.load(0, 0));
    ASSERT_TRUE(rig.grid.launch_quantized(0, 0, 2));
    EXPECT_EQ(rig.grid.scheduled_beat(0), 0.0);
    rig.frames(1000);
    EXPECT_EQ(rig.grid.active_row(0), -1);
    rig.grid.transport_start(rig.span());
    EXPECT_EQ(rig.frames_until_active(0, 0, 10), 0u);
}

TEST(ClipGridLaunch, LaunchAtRefusesPassedBeatsAndFiresAtOnceOnTheCurrentOne) {
    Rig rig;
    ASSERT_TRUE(rig.load(2, 5));
    rig.grid.transport_start(rig.span());
    rig.frames(kFramesPerBeat);  // beat 1
    const double now = rig.grid.transport_beat();
    // Each refusal must leave the track without a pending action, which scheduled_beat reports as
    // -1. Track 4 is one past the last.
    EXPECT_FALSE(rig.grid.launch_at(2, 5, now - 0.5));
    EXPECT_FALSE(rig.grid.launch_at(2, 5, NAN));
    EXPECT_FALSE(rig.grid.launch_at(2, 6, now + 1.0));  // empty slot
    EXPECT_FALSE(rig.grid.launch_at(4, 0, now + 1.0));
    EXPECT_EQ(rig.grid.scheduled_beat(2), -1.0);
    // A beat only 1e-10 behind the transport is inside the tolerance and counts as now, so
    // rounding in a caller's arithmetic does not turn a launch for the current beat into a
    // refusal.
    EXPECT_TRUE(rig.grid.launch_at(2, 5, now - 1e-10));
    EXPECT_EQ(rig.frames_until_active(2, 5, 10), 0u);
}

TEST(ClipGridScene, EmptyTrackInTheRowStopsAndClearsItsChannel) {
    Rig rig;
    ASSERT_TRUE(rig.load(0, 4));
    ASSERT_TRUE(rig.load(1, 4));
    ASSERT_TRUE(rig.load(3, 4));
    // Track 2 plays a loop loaded directly on its channel.
    rig.channels[2].set_buffer(ramp(100));
    rig.channels[2].set_playing(true);
    rig.grid.transport_start(rig.span());
    // A scene treats an empty slot as a stop for its track. Tracks 0, 1 and 3 get a launch of row
    // 4, track 2 a pending stop, and both kinds wait for the same boundary. Row 8 is one past the
    // last row.
    ASSERT_TRUE(rig.grid.launch_scene_quantized(4, 1));
    EXPECT_FALSE(rig.grid.launch_scene_quantized(8, 1));
    for (std::uint64_t track : {0u, 1u, 3u}) {
        EXPECT_EQ(rig.grid.queued_row(track), 4);
    }
    EXPECT_TRUE(rig.grid.stop_pending(2));
    EXPECT_EQ(rig.grid.queued_row(2), -1);
    // The extra frame is the one at beat 1 in which the pending actions run.
    rig.frames(kFramesPerBeat + 1);
    for (std::uint64_t track : {0u, 1u, 3u}) {
        EXPECT_EQ(rig.grid.active_row(track), 4);
    }
    EXPECT_FALSE(rig.channels[2].buffer().has_value());
    EXPECT_FALSE(rig.channels[2].playing());
}

TEST(ClipGridSlots, ReloadingThePlayingSlotSwapsAtTheNextDefaultBoundary) {
    Rig rig;
    ASSERT_TRUE(rig.load(0, 0, 4410, 0.0f));
    rig.grid.transport_start(rig.span());
    ASSERT_TRUE(rig.grid.launch_quantized(0, 0, 0));
    // Beat 0.25 lies at 5,512.5 frames, so the launch runs in frame 5,512, which is the 5,513th
    // and last one stepped here.
    rig.frames(kFramesPerBeat / 4 + 1);
    ASSERT_EQ(rig.grid.active_row(0), 0);
    rig.frames(1000);
    ASSERT_TRUE(rig.load(0, 0, 4410, 5000.0f));
    EXPECT_EQ(rig.grid.scheduled_beat(0), 4.0);
    // The old clip stays on the channel until the frame at beat 4.
    const auto played = static_cast<std::uint64_t>(std::llround(rig.grid.transport_beat() * kFramesPerBeat));
    // 6,513 frames have been played by now, so 81,687 more bring the transport exactly to beat 4
    // with that frame still to run. This is why the old clip is read first and the new one after a
    // single further frame.
    rig.frames(4 * kFramesPerBeat - played);
    EXPECT_EQ(rig.grid.transport_beat(), 4.0);
    EXPECT_EQ(rig.channels[0].buffer()->left()[0], 0.0f);
    rig.frames(1);
    EXPECT_EQ(rig.channels[0].buffer()->left()[0], 5000.0f);
    EXPECT_EQ(rig.grid.active_row(0), 0);
}

TEST(ClipGridSlots, UnloadingThePlayingRowStopsAtTheBoundaryThenEmptiesTheSlot) {
    Rig rig;
    ASSERT_TRUE(rig.load(3, 1));
    ASSERT_TRUE(rig.load(3, 2));
    rig.grid.transport_start(rig.span());
    ASSERT_TRUE(rig.grid.launch_quantized(3, 1, 0));
    rig.frames(kFramesPerBeat);
    ASSERT_EQ(rig.grid.active_row(3), 1);
    ASSERT_TRUE(rig.grid.unload(3, 1));
    // The slot keeps its clip while the track still plays it and is emptied only when the stop
    // runs. During that wait queued_row names the row being unloaded, whereas after a plain
    // stop_quantized it is -1.
    EXPECT_TRUE(rig.grid.slot(3, 1).has_value());
    EXPECT_TRUE(rig.grid.stop_pending(3));
    EXPECT_EQ(rig.grid.queued_row(3), 1);
    rig.frames(4 * kFramesPerBeat);
    EXPECT_FALSE(rig.grid.slot(3, 1).has_value());
    EXPECT_EQ(rig.grid.active_row(3), -1);
    EXPECT_FALSE(rig.channels[3].buffer().has_value());

    // Unloading a queued row that is not playing empties it at once and cancels its launch.
    ASSERT_TRUE(rig.grid.launch_quantized(3, 2, 2));
    ASSERT_TRUE(rig.grid.unload(3, 2));
    EXPECT_FALSE(rig.grid.slot(3, 2).has_value());
    EXPECT_EQ(rig.grid.queued_row(3), -1);
    EXPECT_FALSE(rig.grid.unload(3, 2));
}

TEST(ClipGridSlots, LoadRefusesBadInputAndReleasesTheBuffer) {
    Rig rig;
    EXPECT_FALSE(rig.grid.load(4, 0, ramp(10), 120.0f));
    EXPECT_FALSE(rig.grid.load(0, 8, ramp(10), 120.0f));
    EXPECT_FALSE(rig.grid.load(0, 0, ramp(10), 0.0f));
    EXPECT_FALSE(rig.grid.load(0, 0, ramp(10), -120.0f));
    EXPECT_FALSE(rig.grid.load(0, 0, ramp(10), NAN));
    EXPECT_FALSE(rig.grid.load(0, 0, ramp(10), INFINITY));
    EXPECT_EQ(rig.grid.slot_state(0, 0), 0u);
    ASSERT_TRUE(rig.grid.load(0, 0, ramp(44100), 90.0f));
    // 44,100 frames are one second, and 90 beats a minute make that 1.5 beats.
    EXPECT_DOUBLE_EQ(rig.grid.slot(0, 0)->length_beats, 1.5);
}

TEST(ClipGridTrim, RefusesDegenerateWindowsAndAppliesAtOnceOrOnABoundary) {
    Rig rig;
    ASSERT_TRUE(rig.grid.load(0, 0, ramp(100), 120.0f));
    auto channels = rig.span();
    EXPECT_FALSE(rig.grid.set_trim(0, 0, kAtOnce, channels, 0.5, 0.5));
    // The window must hold at least one frame: 0.005 of a 100-frame clip is half a frame. The trim
    // points are fractions of the clip, so 1.2 is out of range, and 7 is neither a quantization
    // index nor kAtOnce.
    EXPECT_FALSE(rig.grid.set_trim(0, 0, kAtOnce, channels, 0.5, 0.505));  // half a frame
    EXPECT_FALSE(rig.grid.set_trim(0, 0, kAtOnce, channels, 1.2, 0.5));
    EXPECT_FALSE(rig.grid.set_trim(0, 0, kAtOnce, channels, NAN, 0.5));
    EXPECT_FALSE(rig.grid.set_trim(0, 0, 7, channels, 0.1, 0.5));
    EXPECT_FALSE(rig.grid.set_trim(0, 1, kAtOnce, channels, 0.1, 0.5));  // empty slot
    // End before start: a wrapped window of 0.75 of the clip.
    EXPECT_TRUE(rig.grid.set_trim(0, 0, kAtOnce, channels, 0.5, 0.25));
    EXPECT_EQ(rig.grid.slot(0, 0)->trim_start, 0.5);
    EXPECT_EQ(rig.grid.slot(0, 0)->trim_end, 0.25);

    rig.grid.transport_start(channels);
    ASSERT_TRUE(rig.grid.launch_quantized(0, 0, 0));
    rig.frames(kFramesPerBeat / 4 + 1);
    // Nothing was playing when the trim was set, so it stayed in the slot, and the launch handed
    // it to the channel.
    EXPECT_EQ(rig.channels[0].loop_start(), 0.5f);
    EXPECT_EQ(rig.channels[0].loop_end(), 0.25f);

    EXPECT_TRUE(rig.grid.set_trim(0, 0, kAtOnce, channels, 0.25, 0.75));
    EXPECT_EQ(rig.channels[0].loop_start(), 0.25f);
    EXPECT_TRUE(rig.grid.set_trim(0, 0, 1, channels, 0.0, 0.5));
    EXPECT_EQ(rig.channels[0].loop_start(), 0.25f);  // waits for the beat
    rig.frames(kFramesPerBeat);
    EXPECT_EQ(rig.channels[0].loop_start(), 0.0f);
    EXPECT_EQ(rig.channels[0].loop_end(), 0.5f);
}

TEST(ClipGridTrim, QuantizedTrimIsLostWhenALaunchFiresFirst) {
    Rig rig;
    ASSERT_TRUE(rig.grid.load(0, 0, ramp(100), 120.0f));
    rig.grid.transport_start(rig.span());
    ASSERT_TRUE(rig.grid.launch_quantized(0, 0, 0));
    rig.frames(kFramesPerBeat / 4 + 1);
    ASSERT_TRUE(rig.grid.set_trim(0, 0, 2, rig.span(), 0.25, 0.5));  // at beat 4
    ASSERT_TRUE(rig.grid.launch_quantized(0, 0, 1));                 // at beat 1, first
    rig.frames(4 * kFramesPerBeat);
    // The relaunch took the slot's new trim; the pending one was dropped with it.
    EXPECT_EQ(rig.channels[0].loop_start(), 0.25f);
    EXPECT_FALSE(rig.grid.track(0).pending_trim.has_value());
}

TEST(ClipGridTransport, StopAndStartResumeWhereTheClipsPaused) {
    Rig rig;
    ASSERT_TRUE(rig.load(1, 0));
    rig.grid.transport_start(rig.span());
    ASSERT_TRUE(rig.grid.launch_quantized(1, 0, 0));
    rig.frames(kFramesPerBeat);
    ASSERT_TRUE(rig.grid.launch_quantized(1, 0, 2));
    rig.grid.transport_stop(rig.span());
    EXPECT_EQ(rig.grid.queued_row(1), -1);  // pending actions are dropped
    // The position and beat are taken right after the stop and must be exactly the same after
    // 5,000 further frames. The clip stays the track's active row through the stop, which is how
    // the start can play it on without a new launch.
    const double position = rig.channels[1].position();
    const double beat = rig.grid.transport_beat();
    rig.frames(5000);
    EXPECT_FALSE(rig.channels[1].playing());
    EXPECT_EQ(rig.channels[1].position(), position);
    EXPECT_EQ(rig.grid.transport_beat(), beat);
    rig.grid.transport_start(rig.span());
    EXPECT_TRUE(rig.channels[1].playing());
    EXPECT_EQ(rig.grid.active_row(1), 0);
}

TEST(ClipGridTransport, SeekAndResetPlaceClipsAtTheirPhaseOfTheBeat) {
    Rig rig;
    // A 0.2-beat clip (4,410 frames at 120 BPM).
    ASSERT_TRUE(rig.load(0, 0));
    rig.grid.transport_start(rig.span());
    rig.frames(1000);
    ASSERT_TRUE(rig.grid.launch_at(0, 0, rig.grid.transport_beat()));
    rig.frames(1);
    const double start_beat = rig.grid.track(0).start_beat;
    ASSERT_TRUE(rig.grid.transport_seek(rig.span(), 10.05));
    EXPECT_EQ(rig.grid.transport_beat(), 10.05);
    // The clip's position follows from the beats since its start, taken modulo its length of 0.2
    // beat. For a start at frame 1,000, beat 10.05 is 220,602.5 frames later: 50 whole cycles of
    // 4,410 and 102.5 frames into the next.
    const double expected = std::fmod(10.05 - start_beat, 0.2) / 0.2 * 4410.0;
    EXPECT_NEAR(rig.channels[0].position(), expected, 0.01);

    EXPECT_FALSE(rig.grid.transport_seek(rig.span(), -1.0));
    EXPECT_FALSE(rig.grid.transport_seek(rig.span(), NAN));
    EXPECT_EQ(rig.grid.transport_beat(), 10.05);

    ASSERT_TRUE(rig.grid.launch_quantized(0, 0, 2));
    ASSERT_TRUE(rig.grid.transport_reset(rig.span()));
    EXPECT_EQ(rig.grid.transport_beat(), 0.0);
    EXPECT_TRUE(rig.grid.running());
    EXPECT_EQ(rig.grid.queued_row(0), -1);
    // After the reset the transport stands before the clip's start beat, and fmod keeps the sign
    // of the negative difference. Adding one length brings it back into the cycle: -1,000 frames
    // become 3,410.
    double phase = std::fmod(-start_beat, 0.2);
    if (phase < 0.0) {
        phase += 0.2;
    }
    EXPECT_NEAR(rig.channels[0].position(), phase / 0.2 * 4410.0, 0.01);
}

TEST(ClipGridTransport, StretchedClipStaysOnTheBeatOverManyCycles) {
    Rig rig;
    rig.grid.set_bpm(90.0f);
    // set_bpm is given no channels, so each channel has its tempo set as well; the two must agree
    // for the clip to keep to the beat.
    for (LoopChannel& channel : rig.channels) {
        channel.set_tempo(90.0f);
    }
    ASSERT_TRUE(rig.load(0, 0));  // 0.2 beat at its own 120 BPM: 5,880 frames at 90 BPM
    rig.grid.transport_start(rig.span());
    ASSERT_TRUE(rig.grid.launch_quantized(0, 0, 0));
    rig.frames(20 * 5880 + 1234);
    const double start_beat = rig.grid.track(0).start_beat;
    const double beat_phase = std::fmod(rig.grid.transport_beat() - start_beat, 0.2) / 0.2;
    double difference = rig.channels[0].position() / 4410.0 - beat_phase;
    // Both phases wrap from 1 to 0, perhaps not on the same frame. Removing the nearest whole
    // number makes 0.999 against 0.001 a gap of 0.002 instead of almost a full cycle. The factor
    // 5,880 then turns the gap into output frames.
    difference -= std::round(difference);
    EXPECT_LT(std::fabs(difference) * 5880.0, 1.0);  // within a frame of output time
}

TEST(ClipGridReaders, PlayheadAndStateBits) {
    Rig rig;
    EXPECT_FALSE(rig.grid.active_playhead(0, rig.span()).has_value());
    ASSERT_TRUE(rig.grid.load(0, 0, ramp(1), 120.0f));
    rig.grid.transport_start(rig.span());
    ASSERT_TRUE(rig.grid.launch_quantized(0, 0, 0));
    rig.frames(kFramesPerBeat / 4 + 10);
    EXPECT_EQ(rig.grid.active_playhead(0, rig.span()), std::optional<double>(0.0));
    EXPECT_EQ(rig.grid.slot_state(0, 0), kSlotLoaded | kSlotActive);
    EXPECT_EQ(rig.grid.slot_state(9, 0), 0u);
    ASSERT_TRUE(rig.grid.stop_quantized(0, 1));
    EXPECT_TRUE(rig.grid.stop_pending(0));
    EXPECT_EQ(rig.grid.queued_row(0), -1);
    EXPECT_FALSE(rig.grid.stop_quantized(4, 1));
    // Cancelling drops only the pending stop; the clip itself plays on until clear empties the
    // slot, the track and the channel.
    rig.grid.cancel(0);
    EXPECT_FALSE(rig.grid.stop_pending(0));
    EXPECT_EQ(rig.grid.scheduled_beat(0), -1.0);

    rig.grid.clear(rig.span());
    EXPECT_EQ(rig.grid.slot_state(0, 0), 0u);
    EXPECT_EQ(rig.grid.active_row(0), -1);
    EXPECT_FALSE(rig.channels[0].buffer().has_value());
}

TEST(ClipGridReaders, RetiresWhatItGivesUp) {
    Rig rig;
    RetireList retired;
    // The grid and the channels share this one list and put into it what they would otherwise
    // release. One entry comes from the replaced clip and three more from clear, which gives the 4
    // at the end.
    retired.reserve(16);
    rig.grid.retire_to(&retired);
    for (LoopChannel& channel : rig.channels) {
        channel.retire_to(&retired);
    }
    ASSERT_TRUE(rig.load(0, 0));
    ASSERT_TRUE(rig.load(0, 0));  // replaces the first clip
    EXPECT_EQ(retired.size(), 1u);
    rig.grid.transport_start(rig.span());
    ASSERT_TRUE(rig.grid.launch_quantized(0, 0, 0));
    rig.frames(kFramesPerBeat);
    rig.grid.clear(rig.span());
    // The slot, the track's copy and the channel's reference all went to the list.
    EXPECT_EQ(retired.size(), 4u);
}

}  // namespace
}  // namespace velmo::mixer
