// Loop channels, their effect chains and the clip grid through the C interface, measured on the rendered
// output: loops sound at their level, queued swaps land exactly at their swap point and are counted there.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine_fixture.h"
#include "mixer/clip_grid.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

// Drives a real engine through its C functions and judges the result from return values, published
// readings and rendered samples. Calls that post a change are followed by a render before the
// change is read back, and a render of zero frames does this without moving the audio on. Refusals
// show at once as false or -1, so they are checked without rendering. Renders are cut into blocks
// of known length, which makes the playhead or beat at a check plain arithmetic.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The exact comparison also requires that a loop at the engine's own rate plays without
// resampling, and that the master gain starts at its default instead of gliding there.
TEST(LoopChannels, PlayingLoopReachesTheOutputAtTheMasterGain) {
    const Engine engine = make_engine();
    const std::vector<float> ramp = ramp_loop(700);
    ASSERT_TRUE(load_and_play(engine.get(), 3, ramp));
    const std::vector<float> out = render_blocks(engine.get(), 100, 10);
    // Output is interleaved stereo, so frame i sits at 2i and 2i + 1 and the mono loop must fill
    // both. Frame 700 wraps to ramp[0], and frame 999 reads ramp[299].
    for (std::size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(out[2 * i], ramp[i % 700] * kDefaultMasterGain) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], ramp[i % 700] * kDefaultMasterGain) << "frame " << i;
    }
    // 1,000 frames are one full round of 700 plus 300, and the position is a fraction of the loop,
    // not a frame number.
    EXPECT_NEAR(velmo_engine_loop_get_position(engine.get(), 3), 300.0f / 700.0f, 1e-6f);
}

TEST(LoopChannels, QueuedSwapLandsAndIsCountedExactlyAtItsSwapPoint) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    ASSERT_TRUE(load_and_play(e, 0, constant_loop(1000, 0.4f)));
    std::vector<float> out = render_blocks(e, 100, 3);

    // The application's order: read the baseline, then queue with half the loop's bars as swap points.
    const std::uint32_t baseline = velmo_engine_loop_swaps_completed(e, 0);
    const std::vector<float> next = constant_loop(1000, -0.8f);
    // The arguments after the frame count are one audio channel, two swap points, the sample rate
    // and the new loop's source tempo. With the playhead at frame 300, the next swap point is the
    // middle of the loop, not its wrap.
    ASSERT_TRUE(velmo_engine_loop_queue_swap(e, 0, next.data(), 1000, 1, 2, 44100.0f, 95.5f));

    // Two swap points split the 1,000-frame loop at frame 500: the block of frames 300…399 keeps the old loop
    // and the count.
    std::vector<float> part = render(e, 100);
    // The blocks are joined so that out covers frames 0 to 599 without a gap and can be checked by
    // absolute frame below.
    out.insert(out.end(), part.begin(), part.end());
    EXPECT_EQ(velmo_engine_loop_swaps_completed(e, 0), baseline);
    // The block of frames 400…499 plays the last old frame and swaps right after it.
    part = render(e, 100);
    out.insert(out.end(), part.begin(), part.end());
    EXPECT_EQ(velmo_engine_loop_swaps_completed(e, 0), baseline + 1);
    // A further block of the new loop must leave the count alone: a swap adds one when it lands,
    // not for as long as its buffer plays.
    part = render(e, 100);
    out.insert(out.end(), part.begin(), part.end());
    EXPECT_EQ(velmo_engine_loop_swaps_completed(e, 0), baseline + 1);
    // The change from 0.4 to -0.8 must be a hard edge between frames 499 and 500; a crossfade or a
    // swap one frame off fails the exact comparison.
    for (std::size_t i = 0; i < 600; ++i) {
        const float expected = (i < 500 ? 0.4f : -0.8f) * kDefaultMasterGain;
        ASSERT_EQ(out[2 * i], expected) << "frame " << i;
    }
    EXPECT_EQ(velmo_engine_loop_get_source_bpm(e, 0), 95.5f);
    // The playhead carries on through the swap: 500 frames before it and 100 after give 600 of
    // 1,000. A new loop restarted from its beginning would read 0.1. Constant samples cannot show
    // this, so the position has to.
    EXPECT_NEAR(velmo_engine_loop_get_position(e, 0), 0.6f, 1e-6f);
}

TEST(LoopChannels, QueuedSwapWaitsWhileStoppedAndCanBeWithdrawn) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    ASSERT_TRUE(load_and_play(e, 1, constant_loop(200, 0.4f)));
    render(e, 50);
    velmo_engine_loop_set_playing(e, 1, false);
    const std::vector<float> next = constant_loop(300, 0.2f);
    const std::vector<float> withdrawn = constant_loop(200, -0.3f);
    // One swap point means the loop's wrap. The NaN tempo does not refuse the swap, unlike a NaN
    // sample rate or a NaN clip tempo.
    ASSERT_TRUE(velmo_engine_loop_queue_swap(e, 1, next.data(), 300, 1, 1, 44100.0f, kNaN));
    // 1,024 frames would take a playing 200-frame loop past its wrap several times, so an
    // unchanged count shows that a stopped channel does not reach swap points.
    render_blocks(e, 256, 4);
    EXPECT_EQ(velmo_engine_loop_swaps_completed(e, 1), 0u);

    velmo_engine_loop_set_playing(e, 1, true);
    // 200 frames are one full round of the old loop, so its wrap is reached wherever the playhead
    // resumed.
    render(e, 200);
    EXPECT_EQ(velmo_engine_loop_swaps_completed(e, 1), 1u);
    // A source tempo that is not a number leaves the swapped-in buffer without one.
    EXPECT_EQ(velmo_engine_loop_get_source_bpm(e, 1), 0.0f);

    // Withdrawn while playing, before its swap point: the playing loop goes on round its wrap.
    ASSERT_TRUE(velmo_engine_loop_queue_swap(e, 1, withdrawn.data(), 200, 1, 1, 44100.0f, 120.0f));
    render(e, 50);
    velmo_engine_loop_cancel_queued_swap(e, 1);
    // 1,024 frames pass the 300-frame loop's wrap at least three times. Had the cancel failed,
    // -0.3 would appear after the first of them.
    const std::vector<float> after = render_blocks(e, 256, 4);
    EXPECT_EQ(velmo_engine_loop_swaps_completed(e, 1), 1u);
    for (std::size_t i = 0; i < after.size(); ++i) {
        ASSERT_EQ(after[i], 0.2f * kDefaultMasterGain) << "sample " << i;
    }
}

TEST(LoopChannels, RefusedSourcesPostNothing) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    const std::vector<float> good = constant_loop(64, 0.5f);
    std::vector<float> poisoned = good;
    // One bad sample in the middle of an otherwise good buffer, so the check has to look beyond
    // the first sample.
    poisoned[10] = kNaN;
    struct Case {
        std::uint32_t channel;
        const float* samples;
        std::uint32_t frames;
        std::uint32_t channels;
        float rate;
    };
    // Each row spoils one argument: channel out of range, null samples, no frames, no audio
    // channels, a NaN sample, a zero rate and a NaN rate. A failure therefore points to a single
    // check.
    const Case cases[] = {
        {4, good.data(), 64, 1, 44100.0f},     {0, nullptr, 64, 1, 44100.0f},
        {0, good.data(), 0, 1, 44100.0f},      {0, good.data(), 64, 0, 44100.0f},
        {0, poisoned.data(), 64, 1, 44100.0f}, {0, good.data(), 64, 1, 0.0f},
        {0, good.data(), 64, 1, kNaN},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(velmo_engine_loop_load(e, c.channel, c.samples, c.frames, c.channels, c.rate));
        // The swap point count and tempo are valid here, so the refusal can come from the source
        // alone.
        EXPECT_FALSE(
            velmo_engine_loop_queue_swap(e, c.channel, c.samples, c.frames, c.channels, 1, c.rate, 120.0f));
        EXPECT_FALSE(
            velmo_engine_clip_load(e, c.channel, 0, c.samples, c.frames, c.channels, c.rate, 120.0f));
    }
    // Return values alone would not show a command posted by mistake. Playing channel 0 and
    // rendering would take such a command in and make it heard, or leave the clip slot's state
    // non-zero.
    velmo_engine_loop_set_playing(e, 0, true);
    EXPECT_EQ(peak(render(e, 256)), 0.0);
    EXPECT_EQ(velmo_engine_clip_get_state(e, 0, 0), 0u);
}

TEST(LoopChannels, GainMuteAndSoloShapeTheMix) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    ASSERT_TRUE(load_and_play(e, 0, constant_loop(100, 0.4f)));
    ASSERT_TRUE(load_and_play(e, 1, constant_loop(100, 0.2f)));
    // Channels add up: 0.4 + 0.2 = 0.6 before the master gain.
    EXPECT_FLOAT_EQ(render(e, 64)[0], 0.6f * kDefaultMasterGain);

    velmo_engine_loop_set_gain(e, 0, 0.5f);
    // The refused NaN must leave channel 1 at its old gain, so the mix becomes 0.4 × 0.5 + 0.2 =
    // 0.4.
    velmo_engine_loop_set_gain(e, 1, kNaN);  // refused
    render(e, 8820);                         // the 15 ms glides settle
    EXPECT_NEAR(render(e, 64)[0], 0.4f * kDefaultMasterGain, 1e-5f);

    // Solo on channel 1 silences channel 0, leaving 0.2. Were mute stronger than solo, the output
    // would be silent.
    velmo_engine_loop_set_solo(e, 1, true);
    velmo_engine_loop_set_mute(e, 1, true);  // a soloed channel plays even when muted
    render(e, 8820);
    EXPECT_NEAR(render(e, 64)[0], 0.2f * kDefaultMasterGain, 1e-5f);
}

TEST(LoopChannels, PitchModeAndSourceTempoAsPublished) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    const std::vector<float> loop = constant_loop(100, 0.1f);
    ASSERT_TRUE(velmo_engine_loop_load(e, 2, loop.data(), 100, 1, 44100.0f));
    struct Case {
        std::uint32_t mode;
        std::uint32_t published;
    };
    // The order matters: the unknown mode 7 comes straight after 2, so the published 0 shows a
    // fall back to mode 0 and not a kept earlier value.
    for (const Case c : {Case{2, 2}, Case{7, 0}, Case{1, 1}, Case{0, 0}}) {
        velmo_engine_loop_set_pitch_mode(e, 2, c.mode);
        render(e, 0);
        EXPECT_EQ(velmo_engine_loop_get_pitch_mode(e, 2), c.published) << "mode " << c.mode;
    }
    velmo_engine_loop_set_source_bpm(e, 2, 95.5f);
    render(e, 0);
    EXPECT_EQ(velmo_engine_loop_get_source_bpm(e, 2), 95.5f);
    // Non-finite tempos are ignored here and 95.5 stays, whereas a queued swap with a NaN tempo
    // publishes 0.
    velmo_engine_loop_set_source_bpm(e, 2, kNaN);
    velmo_engine_loop_set_source_bpm(e, 2, std::numeric_limits<float>::infinity());
    render(e, 0);
    EXPECT_EQ(velmo_engine_loop_get_source_bpm(e, 2), 95.5f);
    // Zero is a valid setting, unlike NaN: it replaces the tempo.
    velmo_engine_loop_set_source_bpm(e, 2, 0.0f);
    render(e, 0);
    EXPECT_EQ(velmo_engine_loop_get_source_bpm(e, 2), 0.0f);
}

TEST(LoopEffects, TheApplicationsFourSlotsInOrder) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    // The ids are not in rising order, so a chain sorted by id would fail the slot checks below.
    const std::uint32_t ids[] = {0, 2, 1, 6};
    for (std::int32_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(velmo_engine_loop_effect_add(e, 1, ids[slot]), slot);
    }
    // Refused adds return -1 instead of a slot, and the count read afterwards must still be four.
    EXPECT_EQ(velmo_engine_loop_effect_add(e, 1, 5), -1);
    EXPECT_EQ(velmo_engine_loop_effect_add(e, 1, 10), -1);
    EXPECT_EQ(velmo_engine_loop_effect_add(e, 4, 0), -1);
    EXPECT_EQ(velmo_engine_loop_effect_count(e, 1), 4u);
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(velmo_engine_loop_effect_type_at(e, 1, slot), static_cast<std::int32_t>(ids[slot]));
    }
    EXPECT_EQ(velmo_engine_loop_effect_type_at(e, 1, 4), -1);

    // Moves the last effect to the front, turning 0, 2, 1, 6 into 6, 0, 2, 1. The effect readings
    // follow without a render in between.
    EXPECT_TRUE(velmo_engine_loop_effect_move(e, 1, 3, 0));
    EXPECT_EQ(velmo_engine_loop_effect_type_at(e, 1, 0), 6);
    EXPECT_FALSE(velmo_engine_loop_effect_remove(e, 1, 9));
    EXPECT_FALSE(velmo_engine_loop_effect_remove(e, 4, 0));
    EXPECT_TRUE(velmo_engine_loop_effect_remove(e, 1, 0));
    EXPECT_EQ(velmo_engine_loop_effect_count(e, 1), 3u);
    velmo_engine_loop_effect_clear(e, 1);
    EXPECT_EQ(velmo_engine_loop_effect_count(e, 1), 0u);
}

TEST(LoopEffects, LowPassOnALoopDarkensIt) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    // 4,410 frames hold exactly 500 cycles of 5 kHz, so the loop wraps without a click that would
    // add other frequencies.
    std::vector<float> bright(4410);
    for (std::size_t i = 0; i < bright.size(); ++i) {
        bright[i] =
            0.5f * static_cast<float>(std::sin(2.0 * kPi * 5000.0 * static_cast<double>(i) / 44100.0));
    }
    ASSERT_TRUE(load_and_play(e, 0, bright));
    ASSERT_EQ(velmo_engine_loop_effect_add(e, 0, 0), 0);
    // The reference level is taken with the filter already in the chain at its initial settings,
    // so the comparison isolates the cutoff change.
    const double open = rms(render_blocks(e, 512, 20));
    velmo_engine_loop_effect_set_param(e, 0, 0, 0, 200.0f);  // cutoff 200 Hz
    // These 10,240 frames, about 232 ms, are thrown away so that the filter's transition does not
    // count in the closed level.
    render_blocks(e, 512, 20);
    const double closed = rms(render_blocks(e, 512, 20));
    EXPECT_LT(closed, open * 0.05);
}

// Gives each test a fresh engine whose slot at track 0, row 0 already holds a clip. The samples
// stay in a member because some tests load them again.
class ClipGrid : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = make_engine();
        clip_ = ramp_loop(22050);  // two beats at 120 BPM
        ASSERT_TRUE(velmo_engine_clip_load(engine_.get(), 0, 0, clip_.data(), 22050, 1, 44100.0f, 120.0f));
        // Takes the posted load in, so that tests start with the slot filled.
        render(engine_.get(), 0);
    }

    Engine engine_;
    std::vector<float> clip_;
};

TEST_F(ClipGrid, LoadedClipLaunchesWithTheTransport) {
    EngineHandle* e = engine_.get();
    // The state is a set of bits, so the loaded bit is masked out instead of comparing the whole
    // value.
    EXPECT_EQ(velmo_engine_clip_get_state(e, 0, 0) & mixer::kSlotLoaded, mixer::kSlotLoaded);
    // A clip needs a usable tempo, so 0 is refused here although a loop channel accepts it. Track
    // 4 and row 8 are out of range.
    EXPECT_FALSE(velmo_engine_clip_load(e, 0, 0, clip_.data(), 22050, 1, 44100.0f, 0.0f));
    EXPECT_FALSE(velmo_engine_clip_load(e, 0, 0, clip_.data(), 22050, 1, 44100.0f, kNaN));
    EXPECT_FALSE(velmo_engine_clip_load(e, 4, 0, clip_.data(), 22050, 1, 44100.0f, 120.0f));
    EXPECT_FALSE(velmo_engine_clip_load(e, 0, 8, clip_.data(), 22050, 1, 44100.0f, 120.0f));

    velmo_engine_sequencer_start(e);
    // With quantization 1 the launch waits for beat 1 instead of sounding at once.
    ASSERT_TRUE(velmo_engine_clip_launch(e, 0, 0, 1));
    EXPECT_FALSE(velmo_engine_clip_launch(e, 0, 0, 3));
    EXPECT_FALSE(velmo_engine_clip_launch(e, 0, 8, 0));
    EXPECT_FALSE(velmo_engine_clip_launch(e, 4, 0, 0));
    // 256 frames are far less than the 22,050 of a beat at 120 BPM, so the launch is still queued
    // when it is read.
    render(e, 256);
    EXPECT_EQ(velmo_engine_clip_get_queued_row(e, 0), 0);
    EXPECT_DOUBLE_EQ(velmo_engine_clip_get_scheduled_beat(e, 0), 1.0);
    // One beat in, the clip takes over the track's loop channel.
    render_blocks(e, 441, 50);
    EXPECT_EQ(velmo_engine_clip_get_active_row(e, 0), 0);
    EXPECT_EQ(velmo_engine_clip_get_queued_row(e, 0), -1);
    EXPECT_GT(velmo_engine_clip_get_active_playhead(e, 0), 0.0);
    EXPECT_GT(peak(render(e, 256)), 0.0);
}

TEST_F(ClipGrid, TrimRefusalsAndTheAtOnceValue) {
    EngineHandle* e = engine_.get();
    // An empty range, a reversed one, quantization 4, a NaN start and row 8 are refused in turn.
    EXPECT_FALSE(velmo_engine_clip_set_trim(e, 0, 0, 0, 0.5, 0.5));
    EXPECT_FALSE(velmo_engine_clip_set_trim(e, 0, 0, 0, 1.2, 0.5));
    EXPECT_FALSE(velmo_engine_clip_set_trim(e, 0, 0, 4, 0.1, 0.5));
    EXPECT_FALSE(velmo_engine_clip_set_trim(e, 0, 0, 0, kNaN, 0.5));
    EXPECT_FALSE(velmo_engine_clip_set_trim(e, 0, 8, 3, 0.1, 0.5));
    // Quantization 3 is accepted for a trim, though a launch and the default setting refuse it. It
    // applies without waiting for a beat: a zero-frame render with the transport stopped is enough
    // to publish the new bounds.
    ASSERT_TRUE(velmo_engine_clip_set_trim(e, 0, 0, 3, 0.25, 0.75));
    render(e, 0);
    EXPECT_DOUBLE_EQ(velmo_engine_clip_get_trim_start(e, 0, 0), 0.25);
    EXPECT_DOUBLE_EQ(velmo_engine_clip_get_trim_end(e, 0, 0), 0.75);
}

TEST_F(ClipGrid, BeatsAlreadyPassedAreRefused) {
    EngineHandle* e = engine_.get();
    velmo_engine_sequencer_start(e);
    render_blocks(e, 441, 50);  // one beat
    const double beat = velmo_engine_transport_get_beat_position(e);
    ASSERT_NEAR(beat, 1.0, 1e-9);
    // A beat read back from the transport may be off by rounding, so a target 1e-10 behind still
    // counts as now, while 1e-6 behind is past.
    EXPECT_TRUE(velmo_engine_clip_launch_scene_at_beat(e, 0, beat - 1e-10));
    EXPECT_FALSE(velmo_engine_clip_launch_scene_at_beat(e, 0, beat - 1e-6));
    EXPECT_FALSE(velmo_engine_clip_launch_scene_at_beat(e, 0, kNaN));
    EXPECT_FALSE(velmo_engine_clip_launch_scene_at_beat(e, 8, beat + 1.0));
    EXPECT_TRUE(velmo_engine_clip_stop_at_beat(e, 0, beat));
    EXPECT_FALSE(velmo_engine_clip_stop_at_beat(e, 0, beat - 1e-6));
    EXPECT_FALSE(velmo_engine_clip_stop_at_beat(e, 4, beat + 1.0));
    EXPECT_TRUE(velmo_engine_clip_launch_at_beat(e, 0, 0, beat + 2.0));
    EXPECT_FALSE(velmo_engine_clip_launch_at_beat(e, 0, 0, beat - 1.0));
}

TEST_F(ClipGrid, DefaultQuantizationAndClearing) {
    EngineHandle* e = engine_.get();
    // The default must be a value a launch can use, so the trim's 3 is refused.
    EXPECT_FALSE(velmo_engine_clip_set_default_quantization(e, 3));
    ASSERT_TRUE(velmo_engine_clip_set_default_quantization(e, 0));
    render(e, 0);
    EXPECT_EQ(velmo_engine_clip_get_default_quantization(e), 0u);
    EXPECT_FALSE(velmo_engine_clip_unload(e, 0, 8));
    EXPECT_TRUE(velmo_engine_clip_unload(e, 0, 0));
    render(e, 0);
    EXPECT_EQ(velmo_engine_clip_get_state(e, 0, 0), 0u);
    // No render separates the load from the clear, so the two must be taken in the order they were
    // posted for the slot to end up empty.
    EXPECT_TRUE(velmo_engine_clip_load(e, 1, 3, clip_.data(), 22050, 1, 44100.0f, 120.0f));
    velmo_engine_clip_clear(e);
    render(e, 0);
    EXPECT_EQ(velmo_engine_clip_get_state(e, 1, 3), 0u);
}

}  // namespace
}  // namespace velmo::test
