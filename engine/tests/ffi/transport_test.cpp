// Transport, tempo and host time through the C interface: a start scheduled at a host time lands on its
// exact frame, the beat clocks follow the frames rendered, seeks and tempo changes reach every clock.

#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/engine_handle.h"
#include "engine_fixture.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

// Activates step `step` of an instrument channel's sequencer (the step entry points belong to another
// family; the test sets the step directly before rendering).
void activate_step(EngineHandle* engine, std::size_t channel, std::size_t step) {
    // The step is written straight into the sequencer, so it belongs before a render. Its velocity
    // of 1.0 is the one the first test expects back in the MIDI event.
    engine->channels[channel].sequencer.set_step_with_velocity(step, 1, 1.0f);
}

// A drained MIDI event reduced to what the tests compare. The engine reports a frame offset within
// one block, and `frame` holds it converted to a position across the whole rendering.
struct Event {
    std::uint32_t channel;
    std::uint64_t frame;  // from the start of the rendering
    float velocity;
};

// Renders `blocks` blocks and collects every MIDI event with its absolute frame.
std::vector<Event> render_collecting(EngineHandle* engine, std::uint32_t frames, int blocks,
                                     std::vector<float>* audio = nullptr) {
    std::vector<Event> events;
    // Events are drained after every single block, because a frame offset counts from the start of
    // the block that produced it and could not be placed once several blocks had gone by.
    for (int b = 0; b < blocks; ++b) {
        const std::vector<float> out = render(engine, frames);
        if (audio != nullptr) {
            // Audio is appended block after block with two samples per frame, so frame f of the
            // rendering sits at indices 2f and 2f + 1.
            audio->insert(audio->end(), out.begin(), out.end());
        }
        std::array<VelmoMidiEvent, 128> drained{};
        const std::uint32_t count = velmo_engine_drain_midi_events(engine, drained.data(), 128);
        for (std::uint32_t i = 0; i < count; ++i) {
            const VelmoMidiEvent& event = drained[i];
            // The block index is widened to 64 bits before multiplying. With 512-frame blocks,
            // offset 273 in block 21 becomes 21 × 512 + 273 = 11,025.
            events.push_back({event.channel, std::uint64_t(b) * frames + event.frame_offset, event.velocity});
        }
    }
    return events;
}

TEST(HostTimeStart, BeginsOnTheFrameItsHostTimeFallsIn) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    activate_step(e, 0, 0);
    // The loop is already playing before the start is scheduled, so the silence checked below
    // comes from the scheduled start holding it back and not from a loop that was off.
    ASSERT_TRUE(load_and_play(e, 1, constant_loop(300, 0.5f)));
    // Host time 1,000 at the block's first frame, 2 ticks per frame: 1,007 lies 3.5 frames in, so the start
    // takes the next whole frame, 4.
    velmo_engine_set_render_host_time(e, 1000, 2.0);
    // The last argument is the beat to start from. Zero here lets the beat position checked below
    // equal the frames played since the start.
    velmo_engine_sequencer_start_at_host_time(e, 1007, 0.0);

    std::vector<float> audio;
    const std::vector<Event> events = render_collecting(e, 512, 1, &audio);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].channel, 0u);
    EXPECT_EQ(events[0].frame, 4u);
    EXPECT_FLOAT_EQ(events[0].velocity, 1.0f);
    // Nothing plays before that frame, not even the loop; from it on the loop sounds at its level.
    EXPECT_EQ(first_index_above(audio, 0.0), 8);
    EXPECT_NEAR(audio[8], 0.125f, 0.05f);
    // The loop mixer's transport started on the same frame.
    EXPECT_NEAR(velmo_engine_transport_get_beat_position(e), (512.0 - 4.0) / 22050.0, 1e-12);
    // The scheduled start is used up once it has happened. If it stayed pending, later blocks
    // would have it to act on again.
    EXPECT_FALSE(e->pending_start.has_value());
}

TEST(HostTimeStart, StartBeyondTheBlockLeavesItSilentAndStartsInTheNext) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    activate_step(e, 0, 0);
    ASSERT_TRUE(load_and_play(e, 0, constant_loop(300, 0.5f)));
    velmo_engine_set_render_host_time(e, 10000, 3.0);
    // The start time is 10,000 + 1,536 = 11,536, the host time of frame 512. A block of 512 frames
    // ends at frame 511, so this is the earliest time that falls outside it.
    velmo_engine_sequencer_start_at_host_time(e, 10000 + 512 * 3, 8.0);

    std::vector<float> first;
    EXPECT_TRUE(render_collecting(e, 512, 1, &first).empty());
    // Even the playing loop waits: the whole block before a scheduled start is silence.
    EXPECT_EQ(peak(first), 0.0);
    // The position still reads 0 and not 8: the start beat is taken over when the start happens,
    // not when it is scheduled.
    EXPECT_EQ(velmo_engine_transport_get_beat_position(e), 0.0);

    // The new block needs its own host time. Its first frame is now at 11,536, the scheduled time
    // exactly, so the distance is zero ticks and the start takes frame 0.
    velmo_engine_set_render_host_time(e, 10000 + 512 * 3, 3.0);
    std::vector<float> second;
    const std::vector<Event> events = render_collecting(e, 512, 1, &second);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].frame, 0u);
    // Counting began at the scheduled beat 8, and one whole block has played since, at 22,050
    // frames per beat.
    EXPECT_NEAR(velmo_engine_transport_get_beat_position(e), 8.0 + 512.0 / 22050.0, 1e-12);
    EXPECT_GT(std::fabs(second[0]), 0.0f);
}

TEST(HostTimeStart, WithoutAHostTimeItStartsAtTheNextBlock) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    activate_step(e, 0, 0);
    // No render host time was given, so there is nothing to measure 123,456,789 against. The start
    // falls back to the first frame of the next block instead of waiting for good.
    velmo_engine_sequencer_start_at_host_time(e, 123456789, 0.0);
    const std::vector<Event> events = render_collecting(e, 256, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].frame, 0u);
}

TEST(HostTimeStart, UnusableTicksPerFrameKeepThePreviousHostTime) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    activate_step(e, 0, 0);
    velmo_engine_set_render_host_time(e, 1000, 2.0);
    // Zero, negative, NaN and infinite ticks per frame cannot turn a host time into a frame. Each
    // of these four calls is dropped whole, its host time of 5,000 included.
    velmo_engine_set_render_host_time(e, 5000, 0.0);
    velmo_engine_set_render_host_time(e, 5000, -1.0);
    velmo_engine_set_render_host_time(e, 5000, std::numeric_limits<double>::quiet_NaN());
    velmo_engine_set_render_host_time(e, 5000, std::numeric_limits<double>::infinity());
    velmo_engine_sequencer_start_at_host_time(e, 1007, 0.0);
    const std::vector<Event> events = render_collecting(e, 64, 1);
    ASSERT_EQ(events.size(), 1u);
    // Frame 4 follows from the first pair alone: (1,007 - 1,000) / 2 = 3.5, rounded up. Had 5,000
    // been kept, the start would lie in the past.
    EXPECT_EQ(events[0].frame, 4u);
}

TEST(HostTimeStart, StopBeforeTheHostTimeCancelsTheStart) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    activate_step(e, 0, 0);
    velmo_engine_set_render_host_time(e, 0, 1.0);
    // At one tick per frame the start lies on frame 1,000, past the 256 frames rendered next, so
    // it is still pending when the stop arrives.
    velmo_engine_sequencer_start_at_host_time(e, 1000, 0.0);
    render(e, 256);
    velmo_engine_sequencer_stop(e);
    std::uint64_t host = 256;
    std::vector<Event> events;
    // Host time goes on in step with the rendering, from 256 to 2,304. The cancelled time falls in
    // the block that begins at 768, so a start that survived the stop would show up here.
    for (int b = 0; b < 8; ++b, host += 256) {
        velmo_engine_set_render_host_time(e, host, 1.0);
        const std::vector<Event> block = render_collecting(e, 256, 1);
        events.insert(events.end(), block.begin(), block.end());
    }
    EXPECT_TRUE(events.empty());
    // A silent sequencer alone would not prove the cancellation; the transport must not have moved
    // either.
    EXPECT_EQ(velmo_engine_transport_get_beat_position(e), 0.0);
}

TEST(Transport, BeatFollowsTheFramesRenderedWhateverTheBlockSizes) {
    // A beat lasts 22,050 frames at 120 BPM and 29,400 at 90, but about 15,294.8 at 173. The last
    // tempo exposes a clock that rounds a beat to whole frames.
    for (const float bpm : {120.0f, 90.0f, 173.0f}) {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        velmo_engine_set_bpm(e, bpm);
        velmo_engine_sequencer_start(e);
        std::uint64_t frames = 0;
        for (const std::size_t block : uneven_blocks(3 * 44100, 11, 1500)) {
            render(e, static_cast<std::uint32_t>(block));
            frames += block;
            // The check runs after every block, and its tolerance of 1e-9 beats leaves no room for
            // a small error per block that adds up.
            ASSERT_NEAR(velmo_engine_transport_get_beat_position(e),
                        static_cast<double>(frames) * bpm / 60.0 / 44100.0, 1e-9)
                << "bpm " << bpm << " after " << frames << " frames";
        }
        // The sequencers' 16th-note clock reads the same beat (within its 16-step, four-beat cycle).
        const double expected = std::fmod(static_cast<double>(frames) * bpm / 60.0 / 44100.0, 4.0);
        // The transport counts on without wrapping while this clock starts over every four beats:
        // 6 beats on the transport read as 2 here.
        EXPECT_NEAR(velmo_engine_sequencer_get_beat_position(e), expected, 1e-3) << "bpm " << bpm;
    }
}

TEST(Transport, SequencedStepsLandOnTheSixteenthGrid) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    activate_step(e, 0, 0);
    activate_step(e, 0, 4);
    activate_step(e, 2, 2);
    velmo_engine_sequencer_start(e);
    // Sixty blocks make 30,720 frames, enough to pass step 4 and stop well before step 16.
    const std::vector<Event> events = render_collecting(e, 512, 60);
    // At 120 BPM a step is 5,512.5 frames: step 2 at 11,025, step 4 at 22,050, and the pattern repeats after
    // 16 steps (88,200 frames, beyond this render).
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].channel, 0u);
    EXPECT_EQ(events[0].frame, 0u);
    // Events come out in the order of time and not of channel: channel 2 plays between the two
    // steps of channel 0.
    EXPECT_EQ(events[1].channel, 2u);
    EXPECT_EQ(events[1].frame, 11025u);
    EXPECT_EQ(events[2].channel, 0u);
    EXPECT_EQ(events[2].frame, 22050u);
}

TEST(Transport, StopSeekAndRestartLandOnTheRightBeat) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    velmo_engine_sequencer_start(e);
    render_blocks(e, 441, 10);
    velmo_engine_sequencer_stop(e);
    // These ten blocks are rendered while stopped and must not count. The position stays at the
    // 4,410 frames, 0.2 beats, played before the stop.
    render_blocks(e, 441, 10);
    EXPECT_NEAR(velmo_engine_transport_get_beat_position(e), 4410.0 / 22050.0, 1e-12);

    // The seek is made while stopped, and the start that follows has to continue from beat 2
    // instead of going back to 0.
    velmo_engine_sequencer_set_beat_position(e, 2.0);
    velmo_engine_sequencer_start(e);
    // Fifty blocks of 441 frames are 22,050 frames, exactly one beat at 120 BPM, which takes both
    // clocks from 2 to 3.
    render_blocks(e, 441, 50);
    EXPECT_NEAR(velmo_engine_transport_get_beat_position(e), 3.0, 1e-9);
    EXPECT_NEAR(velmo_engine_sequencer_get_beat_position(e), 3.0, 1e-3);

    velmo_engine_sequencer_reset(e);
    // A render of zero frames gives the engine a chance to take in the reset without moving any
    // clock, so the positions can be compared with exactly 0.
    render(e, 0);
    EXPECT_EQ(velmo_engine_transport_get_beat_position(e), 0.0);
    EXPECT_EQ(velmo_engine_sequencer_get_beat_position(e), 0.0);
}

TEST(Transport, SeekPlacesTheSequencersWithinTheirStep) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    // Beat 4.625 is step 18, which is step 2 of a 16-step pattern, half played.
    velmo_engine_sequencer_set_beat_position(e, 4.625);
    render(e, 0);
    EXPECT_EQ(e->channels[0].sequencer.current_step(), 2u);
    // The sequencers read 4.625 - 4 = 0.625, their place within the four-beat pattern, while the
    // transport keeps the full position.
    EXPECT_NEAR(velmo_engine_sequencer_get_beat_position(e), 0.625, 1e-6);
    EXPECT_NEAR(velmo_engine_transport_get_beat_position(e), 4.625, 1e-12);

    // Unlike an unusable tempo, which leaves the old value standing, these positions end at beat
    // 0: after the pair the step is 0, not the 2 of the seek before.
    velmo_engine_sequencer_set_beat_position(e, -1.0);
    velmo_engine_sequencer_set_beat_position(e, std::numeric_limits<double>::quiet_NaN());
    render(e, 0);
    EXPECT_EQ(e->channels[0].sequencer.current_step(), 0u);
    EXPECT_EQ(velmo_engine_sequencer_get_beat_position(e), 0.0);
}

TEST(Tempo, RefusesTempiThatAreNotFiniteAndPositive) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    // Starting from 90 and not from the default of 120 tells a refusal apart from a fall back to
    // the default.
    velmo_engine_set_bpm(e, 90.0f);
    for (const float bad :
         {0.0f, -120.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        velmo_engine_set_bpm(e, bad);
        EXPECT_EQ(velmo_engine_get_bpm(e), 90.0f) << bad;
    }
    // The getter above answers at once, but the parts of the engine are read after a render of
    // zero frames, which hands them the tempo without advancing them.
    render(e, 0);
    for (const engine::ChannelSlot& slot : e->channels) {
        // A step is a quarter of a beat: 44,100 × 60 / 90 / 4 = 7,350 frames.
        EXPECT_EQ(slot.sequencer.samples_per_step(), 7350.0f);
        EXPECT_EQ(slot.sequencer.bpm(), 90.0f);
    }
    for (const engine::Lfo& lfo : e->lfos) {
        EXPECT_EQ(lfo.tempo, 90.0f);
    }
    EXPECT_EQ(e->mixer.tempo(), 90.0f);
    EXPECT_EQ(e->delay.get_bpm(), 90.0f);
    EXPECT_EQ(e->mixer_graph.bpm(), 90.0f);
}

TEST(Tempo, SwingIsClampedAndReachesEverySequencer) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    struct Case {
        float swing;
        float stored;
    };
    // Swing is limited to 0…1. The case of 0.65 must stay last, because the NaN check after the
    // loop expects that value to be still in place.
    for (const Case c : {Case{1.7f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.65f, 0.65f}}) {
        velmo_engine_set_swing(e, c.swing);
        EXPECT_EQ(velmo_engine_get_swing(e), c.stored);
        render(e, 0);
        for (const engine::ChannelSlot& slot : e->channels) {
            // The target is compared and not the value in use, since no frame is rendered in which
            // the swing could move.
            EXPECT_EQ(slot.sequencer.swing().target(), c.stored);
        }
    }
    // Comparisons with NaN are false, so a plain clamp may let it through. It has to be refused
    // separately, and the stored swing stays as it was.
    velmo_engine_set_swing(e, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(velmo_engine_get_swing(e), 0.65f);
}

TEST(Tempo, LinkFlagIsStoredAndReported) {
    const Engine engine = make_engine();
    velmo_engine_set_link_enabled(engine.get(), true);
    EXPECT_TRUE(velmo_engine_is_link_enabled(engine.get()));
    velmo_engine_set_link_enabled(engine.get(), false);
    EXPECT_FALSE(velmo_engine_is_link_enabled(engine.get()));
}

TEST(Tempo, NullHandleGivesTheDefaults) {
    // The getters take a null handle and answer with fixed values. The 120 BPM is also the tempo
    // behind the 22,050 frames per beat used in the tests above that set none.
    EXPECT_EQ(velmo_engine_get_bpm(nullptr), 120.0f);
    EXPECT_EQ(velmo_engine_get_swing(nullptr), 0.5f);
    EXPECT_EQ(velmo_engine_sequencer_get_beat_position(nullptr), 0.0);
    EXPECT_EQ(velmo_engine_transport_get_beat_position(nullptr), 0.0);
    EXPECT_FALSE(velmo_engine_is_link_enabled(nullptr));
}

}  // namespace
}  // namespace velmo::test
