/*
 * Checks how a LoopChannel turns a stereo buffer into output: playhead, loop window, speed and
 * tempo, gain glides, queued swaps and effects. Many tests load a ramp whose samples equal their
 * frame numbers, so comparing the output with plain numbers checks the playhead itself. A test
 * builds its own channel, loads and starts it, changes a setting and then ticks, because a stopped
 * channel does not move its playhead. The staging test instead drives two channels through the
 * same calls, one by single frames and one by blocks, and demands identical results.
 */
#include "mixer/loop_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "loop_fixtures.h"
#include "support/alloc_hook.h"

namespace velmo::mixer {
namespace {

using test::buffer_of;
using test::kRate;
using test::ramp;
using test::sine_loop;

// Left samples of n ticks.
std::vector<float> play(LoopChannel& channel, std::size_t n) {
    std::vector<float> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // In a playing channel a tick returns the frame at the playhead and then advances it, so a
        // second call of play continues where the first one stopped.
        out.push_back(channel.tick(kRate).left);
    }
    return out;
}

// The ramp has offset 0 and the rate kRate, so a channel ticked at kRate moves one buffer frame
// per tick and its left output is the frame number.
void start_ramp(LoopChannel& channel, std::size_t frames) {
    channel.set_buffer(ramp(frames));
    channel.set_playing(true);
}

TEST(LoopChannelPlayback, RampPlaysSampleExactAndWrapsAtTheBufferEnd) {
    LoopChannel channel(kRate);
    start_ramp(channel, 100);
    // 250 ticks cross the end of the 100-frame loop twice. A wrap that lost or repeated a frame
    // would shift all later values: tick 100 must give 0 again and tick 249 must give 49.
    const std::vector<float> out = play(channel, 250);
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], static_cast<float>(i % 100)) << "frame " << i;
    }
}

TEST(LoopChannelPlayback, RightSideFollowsItsOwnSamples) {
    LoopChannel channel(kRate);
    start_ramp(channel, 10);
    for (int i = 0; i < 25; ++i) {
        const dsp::StereoFrame frame = channel.tick(kRate);
        // The ramp holds the negated left value on the right, so copying left to both sides would
        // fail from frame 1 on. Frame 0 cannot tell, as 0 equals −0.
        ASSERT_EQ(frame.right, -frame.left);
    }
}

// A loop window in fractions of a 100-frame ramp and the left samples it should give. The length
// of first_frames also sets how many ticks are played, so a list has to run past a wrap to test
// it.
struct WindowCase {
    float start;
    float end;
    std::vector<float> first_frames;  // after a restart at the loop start
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so it
// has to stay in the namespace of WindowCase.
void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.start << " to " << c.end;
}

class LoopChannelWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(LoopChannelWindow, PlaysTheWindowContinuously) {
    const WindowCase& c = GetParam();
    LoopChannel channel(kRate);
    start_ramp(channel, 100);
    channel.set_loop_start(c.start);
    channel.set_loop_end(c.end);
    // Puts the playhead on the loop start, wherever the two setters left it; the expected lists
    // begin there.
    channel.restart();
    EXPECT_EQ(play(channel, c.first_frames.size()), c.first_frames);
}

// Joins runs of whole numbers, both ends included, into the samples a ramp would give: {{75, 99},
// {0, 3}} yields 75 to 99 and then 0 to 3, 29 values in all.
std::vector<float> sequence(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<float> out;
    for (const auto& [from, to] : runs) {
        for (int i = from; i <= to; ++i) {
            out.push_back(static_cast<float>(i));
        }
    }
    return out;
}

// The end bound is exclusive: 0.25 to 0.75 of 100 frames plays 25 to 74 and then 25 again. The
// window from 0.75 to 0.25 also has 50 frames, 25 on each side of the buffer end.
INSTANTIATE_TEST_SUITE_P(
    Windows, LoopChannelWindow,
    ::testing::Values(WindowCase{0.25f, 0.75f, sequence({{25, 74}, {25, 74}, {25, 30}})},
                      // End before start: the last quarter, then the first quarter, round and round.
                      WindowCase{0.75f, 0.25f, sequence({{75, 99}, {0, 24}, {75, 99}, {0, 3}})},
                      WindowCase{0.0f, 1.0f, sequence({{0, 99}, {0, 4}})},
                      // Bounds beyond 0…1 are clamped.
                      WindowCase{-3.0f, 7.0f, sequence({{0, 99}, {0, 1}})}));

TEST(LoopChannelPlayback, NegativeSpeedPlaysBackwardsAndWrapsFromStartToEnd) {
    LoopChannel channel(kRate);
    start_ramp(channel, 100);
    channel.set_speed(-1.0f);
    // Frame 0 is output before the first step back, so the wrap shows on the second tick, where 0
    // − 1 becomes 99.
    const std::vector<float> out = play(channel, 5);
    EXPECT_EQ(out, (std::vector<float>{0.0f, 99.0f, 98.0f, 97.0f, 96.0f}));
}

TEST(LoopChannelPlayback, SpeedIsClampedAndHalfSpeedInterpolates) {
    LoopChannel channel(kRate);
    start_ramp(channel, 100);
    channel.set_speed(-9.0f);
    // The clamp keeps the direction: −9 becomes −4, not 4.
    EXPECT_EQ(channel.speed(), -4.0f);
    channel.set_speed(0.5f);
    channel.set_position(0.1f);  // frame 10
    const std::vector<float> out = play(channel, 6);
    // Catmull-Rom reproduces a straight line exactly between samples.
    EXPECT_EQ(out, (std::vector<float>{10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 12.5f}));
}

TEST(LoopChannelPlayback, TempoBySpeedFollowsTheSessionTempoOnlyWithASourceTempo) {
    LoopChannel channel(kRate);
    // The last argument gives the buffer a source tempo of 100 BPM, which the ratio below divides
    // by.
    channel.set_buffer(ramp(1000, 0.0f, kRate, 100.0f));
    channel.set_playing(true);
    channel.set_pitch_mode(kTempoBySpeed);
    channel.set_tempo(120.0f);
    play(channel, 10);
    // The tolerance is there because 1.2 has no exact binary form and the step is added ten times.
    EXPECT_NEAR(channel.position(), 12.0, 1e-9);  // 120 / 100 = 1.2 frames per frame

    // With no source tempo there is no ratio to form, so the session tempo of 120 has no effect
    // and ten ticks cover ten frames. The restart clears the 12 frames already travelled.
    channel.set_source_bpm(std::nullopt);
    channel.restart();
    play(channel, 10);
    EXPECT_NEAR(channel.position(), 10.0, 1e-9);

    // Mode 0 ignores the tempo even with a source tempo.
    channel.set_source_bpm(100.0f);
    channel.set_pitch_mode(kFixedSpeed);
    channel.restart();
    play(channel, 10);
    EXPECT_NEAR(channel.position(), 10.0, 1e-9);
}

TEST(LoopChannelPlayback, BufferRateSetsTheStep) {
    LoopChannel channel(kRate);
    // The step is the buffer rate over the output rate: 22050 / 44100 = 0.5 frames per tick, so
    // ten ticks reach frame 5.
    channel.set_buffer(ramp(1000, 0.0f, 22050.0f));
    channel.set_playing(true);
    play(channel, 10);
    EXPECT_NEAR(channel.position(), 5.0, 1e-12);
}

TEST(LoopChannelPlayback, OneFrameBufferRepeatsItsFrame) {
    LoopChannel channel(kRate);
    // A loop of one frame wraps on each tick, so the playhead has to return to the same frame
    // every time instead of reading past the buffer.
    channel.set_buffer(buffer_of({0.25f}, {-0.5f}));
    channel.set_playing(true);
    for (int i = 0; i < 10; ++i) {
        const dsp::StereoFrame frame = channel.tick(kRate);
        ASSERT_EQ(frame.left, 0.25f);
        ASSERT_EQ(frame.right, -0.5f);
    }
}

TEST(LoopChannelPlayback, StoppedOrEmptyChannelIsSilentAndStill) {
    LoopChannel channel(kRate);
    EXPECT_EQ(channel.tick(kRate).left, 0.0f);
    // Offset 1 keeps every sample above zero, so silence below can only come from the channel
    // being stopped. The tick before this line covers the channel without a buffer.
    channel.set_buffer(ramp(100, 1.0f));
    channel.set_position(0.5f);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(channel.tick(kRate).left, 0.0f);
    }
    EXPECT_EQ(channel.position(), 50.0);
}

// stage_block gives the frames and the playhead of stage_frame bit for bit, whether it reads straight from
// the buffer (speed 1 on whole samples) or not: across wraps, in plain and wrapping windows, at other steps,
// from a fractional position (past the powers of two where a playhead's fraction could round), through a
// glide and a swap, on a curve that a wrong weight would show, and time-stretched. Blocks of uneven sizes, as
// a renderer's tail leaves them.
struct StagingCase {
    const char* name;
    // Runs on both channels after start_ramp, so a case may replace the 1000-frame ramp. A plain
    // function pointer is enough as long as the lambdas capture nothing.
    void (*set_up)(LoopChannel&);
    // Applied before the block that starts at frame 1500.
    void (*midway)(LoopChannel&);
};

// A 100 BPM source time-stretched to a session tempo.
void stretch_at(LoopChannel& channel, float tempo) {
    // A tempo of 125 asks for 125 / 100 = 1.25 times the source tempo and 90 for 0.9 times, so the
    // cases stretch in both directions.
    channel.set_source_bpm(100.0f);
    channel.set_pitch_mode(kTimeStretch);
    channel.set_tempo(tempo);
}

TEST(LoopChannelBlocks, StagedBlocksMatchStagedFramesBitForBit) {
    const StagingCase cases[] = {
        {"speed 1 over the wrap", [](LoopChannel&) {}, [](LoopChannel& c) { c.set_gain(0.3f); }},
        {"plain window", [](LoopChannel& c) { c.set_loop_window(0.25f, 0.6f); },
         [](LoopChannel& c) { c.set_position(0.3f); }},
        {"wrapping window", [](LoopChannel& c) { c.set_loop_window(0.8f, 0.2f); }, [](LoopChannel&) {}},
        {"half speed", [](LoopChannel& c) { c.set_speed(0.5f); }, [](LoopChannel& c) { c.set_speed(1.0f); }},
        {"fractional position", [](LoopChannel& c) { c.set_position(0.10005f); },
         [](LoopChannel& c) { c.set_speed(-1.0f); }},
        {"buffer at another rate", [](LoopChannel& c) { c.set_buffer(ramp(1000, 0.5f, 48000.0f)); },
         [](LoopChannel&) {}},
        {"tempo by speed",
         [](LoopChannel& c) {
             // Source and session tempo start out equal, which gives a step of 1; the change to 90
             // BPM midway lowers it to 90 / 120 = 0.75.
             c.set_source_bpm(120.0f);
             c.set_pitch_mode(kTempoBySpeed);
             c.set_tempo(120.0f);
         },
         [](LoopChannel& c) { c.set_tempo(90.0f); }},
        {"swap on the way", [](LoopChannel&) {}, [](LoopChannel& c) { c.queue_swap(ramp(700, 5000.0f), 4); }},
        {"between samples through a swap", [](LoopChannel& c) { c.set_position(0.30071f); },
         [](LoopChannel& c) { c.queue_swap(ramp(700, 5000.0f), 4); }},
        {"three-quarter speed through a swap",
         [](LoopChannel& c) {
             // Starts near frame 450.2 and moves by 0.75, so the fractions run through about .2,
             // .95, .7 and .45 and the playhead stays between samples up to the swap.
             c.set_speed(0.75f);
             c.set_position(0.4502f);
         },
         [](LoopChannel& c) { c.queue_swap(ramp(700, 5000.0f), 2); }},
        {"curved material between samples",
         [](LoopChannel& c) {
             // 441.7 Hz over 1000 frames is about 10.02 cycles, so the curve does not quite join
             // at the wrap, and reads there must take their neighbours from the right side of it.
             c.set_buffer(sine_loop(441.7, 1000));
             c.set_position(0.6173f);
         },
         [](LoopChannel& c) { c.set_loop_window(0.1f, 0.9f); }},
        {"curved material at 1.3 times speed",
         [](LoopChannel& c) {
             // The incoming sine differs in length as well as pitch, 900 frames against 1000, so
             // the phase kept at the landing becomes another frame number.
             c.set_buffer(sine_loop(441.7, 1000));
             c.set_speed(1.3f);
         },
         [](LoopChannel& c) { c.queue_swap(sine_loop(220.0, 900), 3); }},
        {"time-stretched", [](LoopChannel& c) { stretch_at(c, 125.0f); },
         [](LoopChannel& c) { c.set_tempo(90.0f); }},
        {"time-stretched in a wrapping window",
         [](LoopChannel& c) {
             stretch_at(c, 125.0f);
             c.set_loop_window(0.8f, 0.2f);
         },
         [](LoopChannel& c) { c.set_speed(0.5f); }},
        {"time-stretched swap", [](LoopChannel& c) { stretch_at(c, 90.0f); },
         [](LoopChannel& c) { c.queue_swap(ramp(700, 5000.0f), 4); }},
    };
    for (const StagingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both channels get the same setup and the same midway change. Only the staging calls
        // differ, so a mismatch points at those.
        LoopChannel framed(kRate);
        LoopChannel blocked(kRate);
        for (LoopChannel* channel : {&framed, &blocked}) {
            start_ramp(*channel, 1000);
            c.set_up(*channel);
        }
        std::size_t frame = 0;
        for (std::size_t block = 0; frame < 4000; ++block) {
            // The third of every five blocks has 17 frames, which moves the later block starts
            // relative to wraps and swap points.
            const std::size_t frames = block % 5 == 2 ? 17 : kBlockFrames;
            // The blocks lie end to end, so exactly one contains frame 1500. The change is made
            // once, before the first frame of that block is staged.
            if (frame <= 1500 && 1500 < frame + frames) {
                c.midway(framed);
                c.midway(blocked);
            }
            for (std::size_t i = 0; i < frames; ++i) {
                framed.stage_frame(i, kRate);
            }
            // In two runs, as a block whose frames are split by a sequencer step.
            blocked.stage_block(0, frames / 3, kRate);
            // The second run begins where the first ended, so the two cover the block once: 17
            // frames are split into 5 and 12.
            blocked.stage_block(frames / 3, frames - frames / 3, kRate);
            std::vector<dsp::StereoFrame> expected(frames);
            std::vector<dsp::StereoFrame> actual(frames);
            // Reads out what was staged, so it comes after the last frame of the block has been
            // staged on either channel.
            framed.finish_block(frames, expected.data());
            blocked.finish_block(frames, actual.data());
            for (std::size_t i = 0; i < frames; ++i) {
                ASSERT_EQ(actual[i].left, expected[i].left) << "frame " << frame + i;
                ASSERT_EQ(actual[i].right, expected[i].right) << "frame " << frame + i;
            }
            // Equal samples need not mean equal playheads, so position and swap count are compared
            // after each block too.
            ASSERT_EQ(blocked.position(), framed.position()) << "after frame " << frame + frames;
            ASSERT_EQ(blocked.swaps_completed(), framed.swaps_completed());
            frame += frames;
        }
    }
}

TEST(LoopChannelGain, GlidesOnTheFifteenMillisecondCurveAndSettlesExactly) {
    LoopChannel channel(kRate);
    // Every sample is 1, so the output is the gain itself.
    channel.set_buffer(test::constant(64, 1.0f));
    channel.set_playing(true);
    channel.set_gain(0.5f);
    // The share of the remaining distance covered per tick: 44100 × 0.015 = 661.5 samples, and 1 −
    // e^(−1/661.5) is about 0.0015. The first output is therefore about 0.99924, which shows that
    // the gain moves before it scales the frame.
    const float coefficient = 1.0f - std::exp(-1.0f / (kRate * 0.015f));
    EXPECT_FLOAT_EQ(channel.tick(kRate).left, 1.0f + (0.5f - 1.0f) * coefficient);
    std::vector<float> out = play(channel, 44100);
    // On paper an exponential approach never arrives, so the exact 0.5 shows that the gain is set
    // to its target once it is close.
    EXPECT_EQ(out.back(), 0.5f);
    // About 9.2 time constants of 661.5 samples until within 1e-4 of the target.
    std::size_t settled_at = 0;
    while (out[settled_at] != 0.5f) {
        ++settled_at;
    }
    // The distance here is 0.5, so the glide needs ln(0.5 / 0.0001), about 8.52 time constants or
    // 5634 samples, with 20 allowed either way.
    EXPECT_NEAR(static_cast<double>(settled_at), 661.5 * std::log(0.5 / 1e-4), 20.0);

    channel.set_gain(3.0f);
    // A gain above 2 is limited when it is set. The target is read because the current value still
    // has to glide there.
    EXPECT_EQ(channel.gain().target(), 2.0f);
}

TEST(LoopChannelGain, MuteSoloFactorGlidesToSilence) {
    LoopChannel channel(kRate);
    channel.set_buffer(test::constant(64, 1.0f));
    channel.set_playing(true);
    channel.set_mute_solo_target(false);
    // 8000 samples are about 12 time constants, where the curve alone would still leave some
    // 0.000006. The exact 0 at the end shows that this factor settles too.
    std::vector<float> out = play(channel, 8000);
    EXPECT_GT(out[0], 0.99f);
    EXPECT_LT(out[661], 0.4f);  // one time constant: 1/e
    EXPECT_GT(out[661], 0.33f);
    EXPECT_EQ(out.back(), 0.0f);
}

TEST(LoopChannelPosition, SetPositionKeepsThePositionInsideTheWindow) {
    struct Case {
        float start, end, fraction;
        double expected;
    };
    // On a 128-frame buffer, so every fraction is exact.
    const Case cases[] = {
        {0.25f, 0.75f, 0.5f, 64.0},     // inside
        {0.25f, 0.75f, 0.125f, 32.0},   // before: the start
        {0.25f, 0.75f, 0.875f, 96.0},   // after: the end
        {0.75f, 0.25f, 0.5f, 32.0},     // in the gap, equally far: the end
        {0.75f, 0.25f, 0.375f, 32.0},   // nearer the end
        {0.75f, 0.25f, 0.625f, 96.0},   // nearer the start
        {0.75f, 0.25f, 0.875f, 112.0},  // inside the wrapped part
        {0.0f, 1.0f, 2.0f, 128.0},      // clamped to the buffer
    };
    for (const Case& c : cases) {
        LoopChannel channel(kRate);
        start_ramp(channel, 128);
        channel.set_loop_start(c.start);
        channel.set_loop_end(c.end);
        // The bounds are set first, since the requested fraction is fitted into the window in
        // force. The end bound is a valid result here although playback stops short of that frame:
        // 0.875 of 128 is frame 112, which becomes 96 in the window from 32 to 96.
        channel.set_position(c.fraction);
        EXPECT_EQ(channel.position(), c.expected) << c.start << "…" << c.end << " at " << c.fraction;
    }
}

TEST(LoopChannelPosition, WindowPhaseAndLoopWindowPlaceThePlayhead) {
    LoopChannel channel(kRate);
    start_ramp(channel, 100);
    channel.set_loop_window(0.75f, 0.25f);
    channel.set_window_phase(0.6f);  // 75 + 0.6 × 50 = 105 → 5
    EXPECT_NEAR(channel.position(), 5.0, 1e-4);
    channel.set_window_phase(-0.25f);  // its fraction is 0.75: 75 + 37.5 = 112.5 → 12.5
    EXPECT_NEAR(channel.position(), 12.5, 1e-4);
    // A new window that excludes the position moves it to the nearer edge.
    channel.set_loop_window(0.5f, 0.9f);
    // The distance is taken along the buffer, not around it: 12.5 is 37.5 frames from 50 and 77.5
    // from 90, although it is only 22.5 from 90 by way of the buffer end.
    EXPECT_EQ(channel.position(), 50.0);
    channel.set_loop_window(0.4f, 0.6f);
    EXPECT_EQ(channel.position(), 50.0);
}

TEST(LoopChannelPosition, NonFiniteValuesChangeNothing) {
    LoopChannel channel(kRate);
    start_ramp(channel, 100);
    // Moves off the default first, so that a rejected value can be told from a reset to 0.
    channel.set_position(0.25f);
    channel.set_position(NAN);
    channel.set_loop_start(INFINITY);
    channel.set_loop_end(NAN);
    channel.set_speed(NAN);
    channel.set_window_phase(INFINITY);
    EXPECT_EQ(channel.position(), 25.0);
    EXPECT_EQ(channel.loop_start(), 0.0f);
    EXPECT_EQ(channel.loop_end(), 1.0f);
    EXPECT_EQ(channel.speed(), 1.0f);
}

// ---- queued swaps ----

constexpr float kIncoming = 10000.0f;

struct SwapCase {
    // Splits the window into this many equal parts, with a landing allowed where a part begins. 0
    // acts like 1, landing only at the wrap.
    std::uint32_t swap_points;
    int boundary;  // the swap point after frame 320 of a 1,024-frame loop
};

void PrintTo(const SwapCase& c, std::ostream* out) {
    *out << c.swap_points << " swap points";
}

class LoopChannelSwap : public ::testing::TestWithParam<SwapCase> {};

TEST_P(LoopChannelSwap, LandsOnTheFrameOfTheNextSwapPointKeepingThePhase) {
    const SwapCase& c = GetParam();
    // Declared before the channel, so it outlives the object that is given its address.
    RetireList retired;
    retired.reserve(8);
    LoopChannel channel(kRate);
    start_ramp(channel, 1024);
    channel.retire_to(&retired);
    channel.set_position(0.3125f);  // frame 320
    // The offset of 10000 lies far above the old loop's highest sample, 1023, so each output value
    // tells which loop it came from.
    channel.queue_swap(ramp(1024, kIncoming), c.swap_points);
    EXPECT_TRUE(channel.swap_pending());
    const std::vector<float> out = play(channel, 8000);

    // Ticks from frame 320 to the swap point: 64 for boundary 384, 704 for boundary 1024.
    const int landed = c.boundary - 320;
    for (int i = 0; i < landed; ++i) {
        ASSERT_EQ(out[i], static_cast<float>(320 + i)) << "frame " << i;
    }
    // Both loops have 1024 frames, so keeping the phase means keeping the frame number; the modulo
    // turns the boundary 1024 into frame 0.
    EXPECT_EQ(out[landed], kIncoming + static_cast<float>(c.boundary % 1024));
    EXPECT_EQ(out[landed + 1], kIncoming + static_cast<float>((c.boundary + 1) % 1024));
    // The 8000 ticks pass many more swap points, so a count of 1 also shows that the swap does not
    // repeat.
    EXPECT_EQ(channel.swaps_completed(), 1u);
    EXPECT_FALSE(channel.swap_pending());
    ASSERT_EQ(retired.size(), 1u);
    EXPECT_EQ(retired[0].buffer->left()[5], 5.0f);  // the outgoing loop went to the retire list
}

// With 4 points the parts are 256 frames long, so the first one after 320 is 512; with 8 they are
// 128 long and it is 384.
INSTANTIATE_TEST_SUITE_P(SwapPoints, LoopChannelSwap,
                         ::testing::Values(SwapCase{0, 1024}, SwapCase{1, 1024}, SwapCase{2, 512},
                                           SwapCase{4, 512}, SwapCase{8, 384}));

TEST(LoopChannelSwapLifecycle, ShorterIncomingLoopContinuesAtTheSamePhase) {
    LoopChannel channel(kRate);
    start_ramp(channel, 1024);
    channel.set_position(0.3125f);
    // Swap points lie 1024 / 4 = 256 frames apart, so from frame 320 the next is 512, which is 192
    // ticks away.
    channel.queue_swap(ramp(512, kIncoming), 4);
    const std::vector<float> out = play(channel, 200);
    // Lands at phase 0.5 of the old window: frame 256 of the 512-frame loop.
    EXPECT_EQ(out[191], 511.0f);
    EXPECT_EQ(out[192], kIncoming + 256.0f);
}

TEST(LoopChannelSwapLifecycle, SecondQueueReplacesTheFirstAndCountsOnce) {
    RetireList retired;
    retired.reserve(8);
    LoopChannel channel(kRate);
    start_ramp(channel, 100);
    channel.retire_to(&retired);
    channel.queue_swap(ramp(100, 1000.0f), 1);
    channel.queue_swap(ramp(100, 2000.0f), 1);
    // Checked before any tick: the replaced buffer is retired by the second queue_swap itself, not
    // at the landing.
    EXPECT_EQ(retired.size(), 1u);  // the first waiting buffer was given up
    const std::vector<float> out = play(channel, 300);
    EXPECT_EQ(out[100], 2000.0f);
    // The swap lands on tick 100, so tick 250 is 150 frames into the new loop, which wraps to
    // frame 50.
    EXPECT_EQ(out[250], 2050.0f);
    EXPECT_EQ(channel.swaps_completed(), 1u);
}

TEST(LoopChannelSwapLifecycle, CancelledSwapNeverLands) {
    LoopChannel channel(kRate);
    start_ramp(channel, 100);
    channel.queue_swap(ramp(100, kIncoming), 4);
    channel.cancel_queued_swap();
    const std::vector<float> out = play(channel, 300);
    EXPECT_EQ(out[299], 99.0f);
    EXPECT_EQ(channel.swaps_completed(), 0u);
    EXPECT_FALSE(channel.swap_pending());
}

TEST(LoopChannelSwapLifecycle, WaitsWhileStoppedAndSurvivesJumps) {
    LoopChannel channel(kRate);
    start_ramp(channel, 128);
    channel.set_playing(false);
    channel.queue_swap(ramp(128, kIncoming), 2);
    play(channel, 500);
    EXPECT_EQ(channel.swaps_completed(), 0u);

    channel.restart();
    // Frame 32 lies inside the window set next, so the playhead stays there while the swap points
    // are laid out anew.
    channel.set_position(0.25f);
    channel.set_loop_window(0.125f, 0.875f);
    channel.set_playing(true);
    const std::vector<float> out = play(channel, 40);
    // Window 16…112, halves at 64: from frame 32 the swap lands after 32 frames.
    EXPECT_EQ(out[31], 63.0f);
    EXPECT_EQ(out[32], kIncoming + 64.0f);
    EXPECT_EQ(channel.swaps_completed(), 1u);
}

TEST(LoopChannelSwapLifecycle, ReplaceBufferKeepsAPendingSwapAndRetiresTheOldBuffer) {
    LoopChannel channel(kRate);
    start_ramp(channel, 100);
    channel.queue_swap(ramp(100, kIncoming), 1);
    RetireList retired;
    channel.replace_buffer(ramp(100, 500.0f), retired);
    ASSERT_EQ(retired.size(), 1u);
    EXPECT_TRUE(channel.playing());
    EXPECT_TRUE(channel.swap_pending());
    const std::vector<float> out = play(channel, 101);
    EXPECT_EQ(out[0], 500.0f);
    // The waiting swap now lands at the end of the replacement: 100 ticks of it are heard, then
    // frame 0 of the incoming loop.
    EXPECT_EQ(out[100], kIncoming);
}

TEST(LoopChannelSwapLifecycle, BackwardPlayLandsAtTheWrap) {
    LoopChannel channel(kRate);
    start_ramp(channel, 100);
    channel.set_speed(-1.0f);
    channel.set_position(0.5f);
    channel.queue_swap(ramp(100, kIncoming), 1);
    const std::vector<float> out = play(channel, 60);
    EXPECT_EQ(out[50], 0.0f);
    // Tick 50 still gives frame 0 of the old loop. The step below it wraps to 99, and that frame
    // already comes from the new one.
    EXPECT_EQ(out[51], kIncoming + 99.0f);
}

TEST(LoopChannelBuffers, ClearAndSetBuffer) {
    LoopChannel channel(kRate);
    start_ramp(channel, 100);
    channel.set_loop_start(0.5f);
    channel.set_buffer(ramp(10, 7.0f));
    // The loop start is kept as a fraction, so 0.5 of the new 10 frames puts the playhead on frame
    // 5.
    EXPECT_EQ(channel.position(), 5.0);
    EXPECT_TRUE(channel.playing());
    channel.clear_buffer();
    EXPECT_FALSE(channel.buffer().has_value());
    EXPECT_FALSE(channel.playing());
    EXPECT_EQ(channel.position(), 0.0);
    // Without a buffer there is no length to divide by, and the fraction still has to be 0.
    EXPECT_EQ(channel.position_fraction(), 0.0f);
}

TEST(LoopChannelBuffers, PrepareOfflineSettlesAndRewinds) {
    LoopChannel channel(kRate);
    channel.set_buffer(test::constant(100, 1.0f));
    channel.set_loop_start(0.25f);
    channel.set_gain(0.5f);
    channel.set_mute_solo_target(false);
    channel.prepare_offline();
    EXPECT_TRUE(channel.playing());
    EXPECT_EQ(channel.position(), 25.0);
    // An exact 0.5 on the first tick means the gain glide was completed beforehand, and that the
    // mute-solo target of false does not silence the offline run.
    EXPECT_EQ(channel.tick(kRate).left, 0.5f);
}

TEST(LoopChannelEffects, ChainRunsAfterGainAndRingsOutWhenStopped) {
    LoopChannel channel(kRate);
    ASSERT_EQ(channel.add_effect(effects::kDelayId, kRate, 120.0f), std::optional<std::size_t>(0));
    channel.set_effect_param(0, 2, 1.0f);  // fully wet
    channel.set_effect_param(0, 1, 0.0f);  // one echo
    // One full-scale frame followed by zeros: the single tick before the stop feeds just this
    // impulse to the delay.
    channel.set_buffer(buffer_of({1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}));
    channel.set_playing(true);
    channel.tick(kRate);
    channel.set_playing(false);
    // One beat at 120 BPM later the echo comes back although the channel is stopped.
    double energy = 0.0;
    // A beat at 120 BPM is 22050 frames, so 30000 ticks take in the echo. Counting starts after
    // the impulse tick, so the sum holds only what the stopped channel gives.
    for (int i = 1; i < 30000; ++i) {
        const dsp::StereoFrame frame = channel.tick(kRate);
        energy += static_cast<double>(frame.left) * frame.left;
    }
    EXPECT_GT(energy, 0.1);
    EXPECT_EQ(channel.effect_count(), 1u);
    EXPECT_EQ(channel.effect_type_at(0), std::optional<std::uint32_t>(1u));
}

TEST(LoopChannelEffects, ParcelsHandEffectsOverWithoutTouchingTheHeap) {
    LoopChannel channel(kRate);
    std::unique_ptr<EffectParcel> add = build_effect_parcel(effects::kLowpassId, kRate);
    ASSERT_TRUE(add);
    // For the ids 5 and 10 the builder returns null, so a caller has to test the result before
    // using it.
    EXPECT_FALSE(build_effect_parcel(5, kRate));
    EXPECT_FALSE(build_effect_parcel(10, kRate));
    // Made before the counting starts, because building a parcel may allocate. remove_effect puts
    // the removed effect into it, so nothing has to be freed during the call.
    std::unique_ptr<EffectParcel> room = reserve_effect_parcel(1);
    {
        // Counts heap use while it lives; the braces end it before the remaining checks run.
        test::AllocationScope scope;
        EXPECT_EQ(channel.add_effect(*add, 90.0f), std::optional<std::size_t>(0));
        EXPECT_TRUE(channel.remove_effect(0, room.get()));
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.releases(), 0u);
    }
    EXPECT_EQ(channel.effect_count(), 0u);
    EXPECT_EQ(room->effects.size(), 1u);
}

}  // namespace
}  // namespace velmo::mixer
