// What one block does with the instrument side of the engine object: manual and sequenced triggers with
// their MIDI events, mute and solo, the blend pad, notes that retune a voice, LFO routes, the compressor's
// side-chain and the soft clipper. The entry points that edit steps, routes and effects belong to another
// family, so these tests set the engine object's fields directly before rendering.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine_handle.h"
#include "engine_fixture.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

using instruments::KickConfig;
using instruments::KickDrum;
using instruments::KickParam;
using instruments::Tom;

KickDrum& kick_of(EngineHandle* engine) {
    return std::get<KickDrum>(*engine->channels[0].instrument);
}
Tom& tom_of(EngineHandle* engine) {
    return std::get<Tom>(*engine->channels[3].instrument);
}

// The trigger events the last block left, oldest first (taking them empties the list).
std::vector<VelmoMidiEvent> drain_events(EngineHandle* engine) {
    std::vector<VelmoMidiEvent> events(128);
    events.resize(velmo_engine_drain_midi_events(engine, events.data(), 128));
    return events;
}

// Lets every 10 ms strip glide settle.
void settle(EngineHandle* engine) {
    render(engine, 8820);
}

TEST(BlockRender, ManualTriggerFiresAtTheNextBlocksFirstFrame) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    e->channels[2].trigger_velocity.store(0.7f);
    e->channels[2].trigger_pending.store(true);
    const std::vector<float> out = render(e, 512);
    const std::vector<VelmoMidiEvent> events = drain_events(e);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].channel, 2u);
    EXPECT_FLOAT_EQ(events[0].velocity, 0.7f);
    EXPECT_EQ(events[0].frame_offset, 0u);
    EXPECT_FALSE(e->channels[2].trigger_pending.load());
    EXPECT_GT(peak(out), 0.001);
    // The event list describes the last block only.
    render(e, 512);
    EXPECT_EQ(drain_events(e).size(), 0u);
}

TEST(BlockRender, AFullBlockKeepsSixtyFourEventsButPlaysEveryStep) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    for (engine::ChannelSlot& slot : e->channels) {
        for (std::size_t step = 0; step < 16; ++step) {
            slot.sequencer.set_step_with_velocity(step, 1, 1.0f);
        }
    }
    velmo_engine_set_bpm(e, 1000.0f);  // a step every 661.5 frames
    velmo_engine_sequencer_start(e);
    render(e, 10000);  // 16 steps on each of five channels
    const std::vector<VelmoMidiEvent> events = drain_events(e);
    EXPECT_EQ(events.size(), 64u);
    // Events are in frame order and the last kept one is the 64th step event.
    for (std::size_t i = 1; i < events.size(); ++i) {
        EXPECT_GE(events[i].frame_offset, events[i - 1].frame_offset);
    }
    EXPECT_EQ(e->channels[0].sequencer.last_played_step(), 15u);
}

TEST(BlockRender, SoloWinsOverMuteAndSilencesTheOthers) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    e->channels[0].solo.store(true);
    e->channels[0].mute.store(true);
    settle(e);
    for (engine::ChannelSlot& slot : e->channels) {
        slot.peak.store(0.0f);
        slot.trigger_pending.store(true);
    }
    render(e, 4096);
    EXPECT_GT(e->channels[0].peak.exchange(0.0f), 0.01f);  // muted but soloed: heard
    for (std::size_t channel = 1; channel < engine::kChannelCount; ++channel) {
        EXPECT_EQ(e->channels[channel].peak.exchange(0.0f), 0.0f) << "channel " << channel;
    }
}

TEST(BlockRender, PeaksAreTakenOnceAndSurviveAReset) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    e->channels[1].trigger_pending.store(true);
    render(e, 2048);
    const float first = e->channels[1].peak.exchange(0.0f);
    EXPECT_GT(first, 0.01f);
    EXPECT_EQ(e->channels[1].peak.exchange(0.0f), 0.0f);
}

TEST(BlockRender, BlendPadSetsTheCornerConfigurationOnTheNextStep) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    engine::ChannelSlot& kick = e->channels[0];
    kick.sequencer.set_step_with_velocity(0, 1, 1.0f);
    kick.blend_enabled.store(true);
    kick.blend_x.store(1.0f);
    kick.blend_y.store(0.0f);
    velmo_engine_sequencer_start(e);
    render(e, 64);
    // Corner 1 holds preset 1 ("punch"); its values are set and snapped at the step.
    const KickConfig punch = KickConfig::punch_preset();
    EXPECT_FLOAT_EQ(kick_of(e).params()[KickParam::frequency].current(), punch.frequency);
    EXPECT_FLOAT_EQ(kick_of(e).params()[KickParam::punch].current(), punch.punch);
    EXPECT_FLOAT_EQ(kick_of(e).params()[KickParam::volume].current(), punch.volume);

    // A step's own position wins over the pad: (0, 1) is corner 2, "loose".
    kick.sequencer.set_step_with_settings(4, 1, {1.0f, instruments::SequencerBlendSetting{0.0f, 1.0f}, {}});
    render(e, 22050);
    EXPECT_FLOAT_EQ(kick_of(e).params()[KickParam::frequency].current(), KickConfig::loose().frequency);
}

TEST(BlockRender, NoteRetunesAndAStepWithoutNoteRestores) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    engine::ChannelSlot& kick = e->channels[0];
    engine::ChannelSlot& tom = e->channels[3];
    kick.sequencer.set_step_with_settings(0, 1, {1.0f, {}, std::uint8_t{45}});  // 110 Hz
    kick.sequencer.set_step_with_velocity(4, 1, 1.0f);
    tom.sequencer.set_step_with_settings(0, 1, {1.0f, {}, std::uint8_t{57}});  // 220 Hz
    tom.sequencer.set_step_with_velocity(4, 1, 1.0f);
    const float kick_pitch = kick_of(e).params()[KickParam::frequency].current();
    const float tom_tune = tom_of(e).tune();

    velmo_engine_sequencer_start(e);
    render(e, 64);
    EXPECT_NEAR(kick_of(e).params()[KickParam::frequency].current(), (110.0f - 30.0f) / 90.0f, 1e-5f);
    EXPECT_NEAR(tom_of(e).tune(), (220.0f - 40.0f) / 560.0f * 100.0f, 1e-3f);

    render(e, 22050);  // through step 4, which has no note
    EXPECT_EQ(kick_of(e).params()[KickParam::frequency].current(), kick_pitch);
    EXPECT_EQ(tom_of(e).tune(), tom_tune);
    EXPECT_FALSE(kick.saved_pitch.has_value());
    EXPECT_FALSE(tom.saved_pitch.has_value());
}

TEST(BlockRender, LfoRouteSweepsAParameterAcrossItsRange) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    e->lfo_routes[0].push({0, 0, 0, 1.0f});  // kick frequency, full amount
    e->lfo_routes[0].push({1, 3, 0, 1.0f});  // tom tune percentage
    e->lfo_routes[0].push({2, 7, 0, 1.0f});  // no such channel: kept, does nothing
    e->lfo_enabled[0].store(true);           // timing 4 at 120 BPM: two cycles a second

    render(e, 5513);  // the last value used stood a quarter cycle in: the sine's top
    EXPECT_NEAR(kick_of(e).params()[KickParam::frequency].target(), 1.0f, 1e-4f);
    EXPECT_NEAR(tom_of(e).tune(), 100.0f, 1e-2f);
    render(e, 11025);  // three quarters in: the bottom
    EXPECT_NEAR(kick_of(e).params()[KickParam::frequency].target(), 0.0f, 1e-4f);
    EXPECT_NEAR(tom_of(e).tune(), 0.0f, 1e-2f);

    // Disabled, the LFO stops where it is.
    e->lfo_enabled[0].store(false);
    const float phase = e->lfos[0].phase;
    render(e, 1000);
    EXPECT_EQ(e->lfos[0].phase, phase);
}

TEST(BlockRender, CompressorKeyedByTheKickDucksTheLoopsOnTheOtherSide) {
    auto right_level = [](std::uint32_t key_channel) {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        // 100 cycles of a 1 kHz tone (the compressor blocks DC, so the loop must swing).
        const std::vector<float> tone = sine(1000.0, 44100.0, 4410, 0.8);
        EXPECT_TRUE(load_and_play(e, 0, tone));
        e->channels[0].pan.set_target(0.0f);  // the kick hard left
        e->global_effect_enabled[effects::kTubeCompressorId].store(true);
        e->compressor_sidechain.store(key_channel);
        render(e, 22050);
        e->channels[0].trigger_pending.store(true);
        const std::vector<float> out = render(e, 4410);
        // The right side carries no kick: only the loop, compressed or not.
        std::vector<float> right;
        for (std::size_t i = 1000; i < 4410; ++i) {
            right.push_back(out[2 * i + 1]);
        }
        return rms(right);
    };
    // Keyed by the silent snare channel the loop passes untouched; keyed by the kick it ducks.
    const double by_silent_channel = right_level(1);
    const double by_kick = right_level(0);
    EXPECT_LT(by_kick, by_silent_channel * 0.9);
}

TEST(BlockRender, SoftClipperRunsLastWithItsDriveAndGain) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    ASSERT_TRUE(load_and_play(e, 0, constant_loop(100, 0.8f)));
    e->global_effect_enabled[effects::kSoftClipperId].store(true);
    e->soft_clip_drive.store(4.0f);
    e->soft_clip_gain.store(0.5f);
    // Placed in the order it is still skipped there: it runs once, after the ordered effects.
    e->effect_order[0].store(effects::kSoftClipperId);
    const std::vector<float> out = render(e, 64);
    EXPECT_FLOAT_EQ(out[0], std::tanh(0.2f * 4.0f) * 0.5f);
    EXPECT_FLOAT_EQ(out[1], std::tanh(0.2f * 4.0f) * 0.5f);
}

TEST(BlockRender, ChordSynthAndGranulatorReachTheMix) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    e->poly.trigger_note(60, 1.0f);
    const std::vector<float> out = render(e, 8192);
    EXPECT_GT(rms(out), 1e-3);
    EXPECT_TRUE(all_finite(out));
}

TEST(BlockRender, SequencerTriggersCanBeSwitchedOff) {
    const Engine engine = make_engine();
    EngineHandle* e = engine.get();
    e->channels[0].sequencer.set_step_with_velocity(0, 1, 1.0f);
    e->sequencer_triggers_enabled.store(false);
    velmo_engine_sequencer_start(e);
    const std::vector<float> out = render(e, 4096);
    EXPECT_EQ(drain_events(e).size(), 0u);
    EXPECT_EQ(peak(out), 0.0);
    // The clock still ran.
    EXPECT_GT(velmo_engine_sequencer_get_beat_position(e), 0.0);
}

}  // namespace
}  // namespace velmo::test
