/*
 * Drives a PerformanceRecorder by hand with beat positions and checks what it records and what it
 * plays back. The recorder works on the tick set by the last update_clock call, so a test moves
 * the clock first and then records a chord or a sampler hit at that position. Arming decides
 * whether those calls store anything, and a pass begins at the loop start. Playback comes out of
 * the same clock calls, as a chord decision in the return value and as sampler hits in due_hits.
 * Two tests bypass the clock and call cut_gates_at directly on a list of events.
 */
#include "performance/recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmo::performance {
namespace {

// The length of one tick in beats. Beat 1.0 is tick 96, so the default loop of 384 ticks lasts
// four beats.
constexpr double kTick = 1.0 / kTicksPerBeat;

// Runs the clock tick by tick over [from, to) in beats, as the block render does frame by frame, and returns
// every chord playback decision that was not NoChange, with the tick it happened on.
struct Decision {
    std::uint32_t tick;
    ChordPlayback playback;
};

// The range is half open: the tick of to_beat is not entered. Tests that need to act exactly there
// call update_clock once more themselves.
std::vector<Decision> run(PerformanceRecorder& recorder, double from_beat, double to_beat) {
    std::vector<Decision> decisions;
    // Adding kTick repeatedly gathers rounding error, and the small margin prevents an extra step
    // when the sum ends just below to_beat.
    for (double beat = from_beat; beat < to_beat - 1e-9; beat += kTick) {
        // A quarter tick of offset places the sample inside the tick, so a rounding error cannot
        // push it back into the previous one.
        const auto playback = recorder.update_clock(true, beat + kTick / 4);
        if (playback.kind != ChordPlayback::Kind::NoChange) {
            // The position is read after the update, so it is the tick to which the decision
            // belongs.
            decisions.push_back({recorder.position(), playback});
        }
    }
    return decisions;
}

// Only the root varies, which lets the playback test tell the chords apart by it.
void chord_on(PerformanceRecorder& recorder, std::int32_t root = 0) {
    recorder.record_chord_on(root, 0, 0, 0, 0, 0.8f, 4);
}

// Arming comes before the first clock call, so that call at beat 0 starts the pass at once. With
// one pass off, recording is not ended by the loop wrap. EXPECT is used because ASSERT cannot
// appear in a function that returns a value.
PerformanceRecorder recording_from_loop_start() {
    PerformanceRecorder recorder;
    recorder.set_one_pass(false);
    recorder.set_armed(true);
    recorder.update_clock(true, 0.0);
    EXPECT_TRUE(recorder.is_recording_now());
    return recorder;
}

TEST(PerformanceRecorder, StartsWithTheDocumentedDefaults) {
    PerformanceRecorder recorder;
    EXPECT_EQ(recorder.loop_ticks(), 384u);
    EXPECT_TRUE(recorder.one_pass());
    EXPECT_FALSE(recorder.armed());
    EXPECT_FALSE(recorder.recording());
    EXPECT_TRUE(recorder.chord_events().empty());
}

TEST(PerformanceRecorder, ChordLengthsFromOnAndOffTicks) {
    struct Case {
        const char* name;
        double on_beat;
        double off_beat;
        std::uint32_t start;
        std::uint32_t length;
    };
    // Across the loop end, beat 3.75 is tick 360 and beat 4.25 is tick 408, which wraps to 24, so
    // the length is 384 - 360 + 24 = 48. On and off within the same tick differ by 0, and the
    // length is raised to 1.
    const Case cases[] = {
        {"two to three", 2.0, 3.0, 192, 96},
        {"across the loop end", 3.75, 4.25, 360, 48},
        {"within one tick", 1.0, 1.0 + kTick / 2, 96, 1},
    };
    for (const auto& c : cases) {
        auto recorder = recording_from_loop_start();
        run(recorder, 0.0, c.on_beat);
        // Moves the clock onto the exact tick before the chord is recorded, since run stops one
        // tick short.
        recorder.update_clock(true, c.on_beat);
        chord_on(recorder);
        run(recorder, c.on_beat, c.off_beat);
        recorder.update_clock(true, c.off_beat);
        EXPECT_TRUE(recorder.record_chord_off()) << c.name;
        ASSERT_EQ(recorder.chord_events().size(), 1u) << c.name;
        EXPECT_EQ(recorder.chord_events()[0].start_tick, c.start) << c.name;
        EXPECT_EQ(recorder.chord_events()[0].length_ticks, c.length) << c.name;
        EXPECT_FLOAT_EQ(recorder.chord_events()[0].velocity, 0.8f) << c.name;
    }
}

TEST(PerformanceRecorder, ANewChordCutsTheOlderOneWhereItBegins) {
    // Each event is given as start tick, length and root. The third one covers 200 to 220 and does
    // not contain 96.
    std::vector<ChordClipEvent> events = {{0, 192, 1}, {96, 50, 2}, {200, 20, 3}};
    cut_gates_at(events, 96, 384);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].length_ticks, 96u);  // spanned 0…192, now ends at 96
    EXPECT_EQ(events[1].root, 3);  // the chord starting at 96 was removed; the later one is untouched
}

// The chord runs from 360 through the wrap to tick 24. A cut at 10 lies inside it, and its new
// length is 10 + 384 - 360 = 34.
TEST(PerformanceRecorder, CutOfAChordThatWrapsTheLoop) {
    std::vector<ChordClipEvent> events = {{360, 48, 1}};
    cut_gates_at(events, 10, 384);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].length_ticks, 34u);
}

TEST(PerformanceRecorder, ArmingWhileRunningWaitsForTheLoopStartAndOnePassDisarms) {
    PerformanceRecorder recorder;
    // Stops in the middle of the loop, so arming afterwards leaves most of a bar in which nothing
    // may be recorded yet.
    run(recorder, 0.0, 200.0 * kTick);
    recorder.set_armed(true);
    run(recorder, 200.0 * kTick, 4.0);
    EXPECT_FALSE(recorder.recording());
    recorder.update_clock(true, 4.0);  // wraps to tick 0: the pass begins
    EXPECT_TRUE(recorder.is_recording_now());
    // This chord is never released by the test. The end of the pass has to close it, which gives
    // it the full 384 ticks.
    chord_on(recorder);
    run(recorder, 4.0, 8.0);
    recorder.update_clock(true, 8.0);  // 384 ticks later the pass ends on its own
    EXPECT_FALSE(recorder.armed());
    EXPECT_FALSE(recorder.recording());
    ASSERT_EQ(recorder.chord_events().size(), 1u);
    EXPECT_EQ(recorder.chord_events()[0].start_tick, 0u);
    EXPECT_EQ(recorder.chord_events()[0].length_ticks, 384u);
}

TEST(PerformanceRecorder, PlaybackFollowsTheRecordedChordsInTime) {
    auto recorder = recording_from_loop_start();
    chord_on(recorder, 1);  // starts at tick 0
    run(recorder, 0.0, 64 * kTick);
    recorder.update_clock(true, 64 * kTick);
    chord_on(recorder, 2);  // closes the first chord at tick 64
    run(recorder, 64 * kTick, 300 * kTick);
    recorder.update_clock(true, 300 * kTick);
    recorder.record_chord_off();
    recorder.set_armed(false);
    ASSERT_EQ(recorder.chord_events().size(), 2u);
    EXPECT_EQ(recorder.chord_events()[0].length_ticks, 64u);
    EXPECT_EQ(recorder.chord_events()[1].length_ticks, 236u);

    // Plays a whole loop after disarming. The change at tick 64 arrives as one decision, with no
    // separate release of the first chord, so there are three in total. The second chord ends at
    // 64 + 236 = 300.
    const auto decisions = run(recorder, 4.0, 8.0);
    ASSERT_EQ(decisions.size(), 3u);
    EXPECT_EQ(decisions[0].tick, 0u);
    EXPECT_EQ(decisions[0].playback.event.root, 1);
    EXPECT_EQ(decisions[1].tick, 64u);
    EXPECT_EQ(decisions[1].playback.event.root, 2);
    EXPECT_EQ(decisions[2].tick, 300u);
    EXPECT_EQ(decisions[2].playback.kind, ChordPlayback::Kind::Release);
}

// The hit is stored at tick 96 while the player already hears it live, so it must not come back
// before the wrap. The recorder stays armed into the second loop, where the hit is due once.
TEST(PerformanceRecorder, SamplerHitsOfTheCurrentPassReplayOnlyAfterTheWrap) {
    auto recorder = recording_from_loop_start();
    run(recorder, 0.0, 1.0);
    recorder.update_clock(true, 1.0);
    EXPECT_TRUE(recorder.record_sampler_hit(2, 5, 0.5f));
    std::size_t heard_in_first_pass = 0;
    for (double beat = 1.0 + kTick; beat < 4.0; beat += kTick) {
        recorder.update_clock(true, beat);
        heard_in_first_pass += recorder.due_hits().size();
    }
    EXPECT_EQ(heard_in_first_pass, 0u);
    std::size_t heard_in_second_pass = 0;
    for (double beat = 4.0; beat < 8.0; beat += kTick) {
        recorder.update_clock(true, beat);
        if (!recorder.due_hits().empty()) {
            EXPECT_EQ(recorder.position(), 96u);
            EXPECT_EQ(recorder.due_hits()[0].slot, 5u);
        }
        heard_in_second_pass += recorder.due_hits().size();
    }
    EXPECT_EQ(heard_in_second_pass, 1u);
}

TEST(PerformanceRecorder, StoppingClearsPlaybackAndRestartReportsTheCoveringChord) {
    auto recorder = recording_from_loop_start();
    chord_on(recorder);
    run(recorder, 0.0, 2.0);
    recorder.record_chord_off();
    recorder.set_armed(false);
    run(recorder, 4.0, 4.5);
    // Stopping returns NoChange instead of Release, so whoever stops the clock cannot rely on this
    // call to end a sounding chord.
    EXPECT_EQ(recorder.update_clock(false, 4.5).kind, ChordPlayback::Kind::NoChange);
    EXPECT_TRUE(recorder.due_hits().empty());
    // Beat 1.0 is tick 96, in the middle of the chord that began at tick 0. After a restart the
    // chord is still reported as a Start.
    const auto restart = recorder.update_clock(true, 1.0);
    EXPECT_EQ(restart.kind, ChordPlayback::Kind::Start);
}

// Tests the two conditions apart: first running but not armed, then armed but stopped. Neither is
// enough alone.
TEST(PerformanceRecorder, NothingIsRecordedUnlessArmedAndRunning) {
    PerformanceRecorder recorder;
    recorder.update_clock(true, 0.0);
    chord_on(recorder);
    EXPECT_FALSE(recorder.record_chord_off());
    EXPECT_FALSE(recorder.record_sampler_hit(0, 0, 1.0f));
    recorder.set_armed(true);
    recorder.update_clock(false, 0.0);
    EXPECT_FALSE(recorder.record_sampler_hit(0, 0, 1.0f));
    EXPECT_TRUE(recorder.chord_events().empty());
}

TEST(PerformanceRecorder, ExtremeBeatsMapToValidTicks) {
    PerformanceRecorder recorder;
    // NaN, infinities and huge values do not fit an integer tick, and converting such a double
    // directly is undefined in C++, so they must be handled before the conversion.
    for (const double beat : {std::nan(""), -1.0, 1e300, -1e300, std::numeric_limits<double>::infinity()}) {
        recorder.update_clock(true, beat);
        EXPECT_LT(recorder.position(), 384u) << beat;
    }
    recorder.update_clock(false, 0.0);
    // Half a tick before zero rounds down to -1 and wraps to 383. Truncation toward zero would
    // give tick 0 instead.
    recorder.update_clock(true, -kTick / 2);  // just before zero is the last tick of the loop
    EXPECT_EQ(recorder.position(), 383u);
}

// Both kinds of event are recorded first, so the two empty lists show that one call clears chords
// and sampler hits alike. No open chord is left either, so the final release returns false.
TEST(PerformanceRecorder, ClearingTheClipForgetsEverything) {
    auto recorder = recording_from_loop_start();
    chord_on(recorder);
    recorder.record_sampler_hit(0, 1, 1.0f);
    run(recorder, 0.0, 1.0);
    recorder.record_chord_off();
    recorder.clear_clip();
    EXPECT_TRUE(recorder.chord_events().empty());
    EXPECT_TRUE(recorder.sampler_events().empty());
    EXPECT_FALSE(recorder.record_chord_off());
}

}  // namespace
}  // namespace velmo::performance
