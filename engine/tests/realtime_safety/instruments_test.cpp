// The instrument side of a block under the RealtimeSanitizer: the five instrument channels run their step
// sequencers (velocities, notes that retune the kick, tom and bass, per-step blend positions) while manual
// triggers arrive; an LFO modulates two channels; the chord synthesizer plays changing chords; two sampler
// racks run patterns and take manual hits; the granulator plays clouds through a graph track with effects of
// its own; all ten global effects run with the compressor keyed by the kick; and the performance recorder
// records, then replays, chords and sampler hits. The same again with sparse instrument patterns, where the
// block takes the frames between steps as runs and leaves resting instruments alone. Every control call is
// made between blocks, outside the scope, as a control thread would; each block renders inside a scope of its
// own, as the audio callback does.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "realtime_harness.h"
#include "render_scenarios.h"

namespace velmo::test {
namespace {

constexpr std::uint32_t kInstrumentChannels = 5;
constexpr std::uint32_t kStepCount = 16;
constexpr std::uint8_t kNoNote = 255;
constexpr std::uint32_t kGranulatorSource = 3;

void program_steps(EngineHandle* engine) {
    for (std::uint32_t channel = 0; channel < kInstrumentChannels; ++channel) {
        velmo_engine_blend_enable(engine, channel);
        for (std::uint32_t step = channel % 2; step < kStepCount; step += 2 + channel % 2) {
            // Kick, tom and bass retune on steps with a note; every third step carries a blend position.
            const bool has_note = channel == 0 || channel == 3 || channel == 4;
            const bool has_blend = step % 3 == 0;
            const auto note = static_cast<std::uint8_t>(has_note && step % 4 != 2 ? 36 + step : kNoNote);
            velmo_engine_sequencer_set_instrument_step_settings(
                engine, channel, step, 1, true, has_blend, has_note, note, 0.5f + 0.03f * step,
                0.1f * (step % 10), 1.0f - 0.1f * (step % 10));
        }
    }
}

void route_lfos(EngineHandle* engine) {
    velmo_engine_set_lfo_enabled(engine, 0, true);
    velmo_engine_set_lfo_timing(engine, 0, 3);
    ASSERT_GE(velmo_engine_add_lfo_route(engine, 0, 4, 6, 0.5f), 0);
    velmo_engine_set_lfo_enabled(engine, 1, true);
    velmo_engine_set_lfo_timing(engine, 1, 6);
    ASSERT_GE(velmo_engine_add_lfo_route(engine, 1, 0, 0, 0.3f), 0);
}

void enable_global_effects(EngineHandle* engine) {
    for (std::uint32_t id = 0; id < velmo_engine_global_effect_count(); ++id) {
        velmo_engine_set_global_effect_enabled(engine, id, true);
    }
    velmo_engine_set_global_effect_param(engine, 1, 1, 0.5f);
    velmo_engine_set_global_effect_param(engine, 1, 2, 0.3f);
    velmo_engine_set_global_effect_param(engine, 6, 1, 0.3f);
    velmo_engine_set_global_effect_param(engine, 9, 1, 0.3f);
    velmo_engine_set_compressor_sidechain(engine, 0);
}

// Short decaying hits of four kinds of material: mono and stereo, at the engine's rate and at 48 kHz.
std::vector<float> hit(std::size_t frames, std::uint32_t channels, double frequency, double rate) {
    std::vector<float> samples = tone_loop(frames, channels, frequency, rate);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto envelope = static_cast<float>(1.0 - static_cast<double>(i) / static_cast<double>(frames));
        for (std::uint32_t c = 0; c < channels; ++c) {
            samples[i * channels + c] *= envelope;
        }
    }
    return samples;
}

void load_sampler_racks(EngineHandle* engine) {
    for (int rack_number = 0; rack_number < 2; ++rack_number) {
        const std::int32_t rack = velmo_engine_sampler_register(engine);
        ASSERT_EQ(rack, rack_number);
        for (std::uint32_t slot = 0; slot < 4; ++slot) {
            const std::uint32_t channels = 1 + slot % 2;
            const float rate = slot < 2 ? kSampleRate : 48000.0f;
            const std::vector<float> samples = hit(6000 + 1000 * slot, channels, 300.0 + 150.0 * slot, rate);
            ASSERT_TRUE(velmo_engine_sampler_set_slot_buffer(
                engine, static_cast<std::uint32_t>(rack), slot, samples.data(),
                static_cast<std::uint32_t>(samples.size() / channels), channels, rate));
        }
        for (std::uint32_t step = 0; step < kStepCount; step += 1 + static_cast<std::uint32_t>(rack)) {
            ASSERT_TRUE(velmo_engine_sampler_set_step(engine, static_cast<std::uint32_t>(rack), step, 1,
                                                      step % 4, 0.8f));
        }
        ASSERT_TRUE(velmo_engine_sampler_start_pattern(engine, static_cast<std::uint32_t>(rack), 1));
    }
}

// The granulator plays into a graph track of its own with a delay and a plate reverb.
void prepare_granulator(EngineHandle* engine) {
    const std::vector<float> source = tone_loop(44100, 1, 180.0, kSampleRate);
    ASSERT_TRUE(velmo_engine_granulator_set_buffer(engine, source.data(),
                                                   static_cast<std::uint32_t>(source.size()), kSampleRate));
    velmo_engine_granulator_set_seed(engine, 7);
    velmo_engine_granulator_set_param(engine, 4, 0.8f);  // density
    velmo_engine_granulator_set_param(engine, 7, 0.3f);  // cloud duration
    velmo_engine_granulator_set_param(engine, 2, 0.5f);  // spray
    const std::int32_t track = velmo_engine_mixer_add_track(engine, "Grains");
    ASSERT_GE(track, 0);
    ASSERT_TRUE(
        velmo_engine_mixer_route_source(engine, kGranulatorSource, static_cast<std::uint32_t>(track)));
    ASSERT_GE(velmo_engine_track_effect_add(engine, static_cast<std::uint32_t>(track), 1), 0);
    ASSERT_GE(velmo_engine_track_effect_add(engine, static_cast<std::uint32_t>(track), 9), 0);
    velmo_engine_track_effect_set_param(engine, static_cast<std::uint32_t>(track), 0, 2, 0.4f);
}

// The player's part before block `index`: manual triggers and chords.
void play_between_blocks(EngineHandle* engine, int index) {
    if (index % 37 == 0) {
        const auto channel = static_cast<std::uint32_t>((index / 37) % kInstrumentChannels);
        velmo_engine_trigger_channel_with_velocity(engine, channel, 0.9f);
    }
    if (index % 90 == 0) {
        velmo_engine_poly_trigger_chord(engine, static_cast<std::uint8_t>(index / 90 % 12), (index / 90) % 2,
                                        static_cast<std::uint32_t>(index / 90 % 7),
                                        static_cast<std::uint32_t>(index / 90 % 10), 1 + index / 90 % 4, 3,
                                        0.7f);
    } else if (index % 90 == 60) {
        velmo_engine_poly_release(engine);
    }
}

// What the control side does before block `index`: triggers, chords, hits, clouds and parameter moves.
void control_between_blocks(EngineHandle* engine, int index) {
    play_between_blocks(engine, index);
    if (index % 53 == 0) {
        EXPECT_TRUE(velmo_engine_sampler_trigger(engine, static_cast<std::uint32_t>(index / 53 % 2),
                                                 static_cast<std::uint32_t>(index / 53 % 4), 0.6f));
    }
    if (index % 120 == 0) {
        velmo_engine_granulator_trigger(engine, 0.8f);
    }
    if (index % 70 == 0) {
        const float x = static_cast<float>(index % 11) / 10.0f;
        velmo_engine_blend_set_position(engine, static_cast<std::uint32_t>(index / 70 % kInstrumentChannels),
                                        x, 1.0f - x);
        velmo_engine_set_instrument_pan(engine, static_cast<std::uint32_t>(index / 70 % kInstrumentChannels),
                                        x);
        velmo_engine_set_channel_param(engine, 1, 2, x);
        velmo_engine_set_master_gain(engine, 0.2f + 0.1f * x);
    }
}

struct InstrumentRun {
    BlockTally tally;
    std::uint32_t midi_events = 0;
    std::uint32_t most_grains = 0;
    std::array<float, kInstrumentChannels> peaks{};
};

// The recorder armed to overdub, then the transport started.
void arm_recorder_and_start(EngineHandle* engine) {
    velmo_engine_perf_set_record_mode(engine, 0);
    velmo_engine_perf_set_record_armed(engine, true);
    velmo_engine_sequencer_start(engine);
}

// A second of blocks outside any scope, with `between` acting before each.
void warm_up(EngineHandle* engine, BlockRenderer& renderer, void (*between)(EngineHandle*, int), int& index) {
    BlockTally tally;
    for (std::uint64_t done = 0; done < 44100; ++index) {
        between(engine, index);
        const std::uint32_t block = renderer.next_block_size();
        renderer.render(block, tally);
        done += block;
    }
}

// Renders about `frames` frames with the control side acting between blocks and one scope per block.
void run_blocks(EngineHandle* engine, BlockRenderer& renderer, std::uint64_t frames, int& index,
                InstrumentRun& run) {
    std::array<VelmoMidiEvent, 64> events{};
    for (std::uint64_t done = 0; done < frames; ++index) {
        control_between_blocks(engine, index);
        const std::uint32_t block = renderer.next_block_size();
        {
            const RealtimeScope scope;
            renderer.render(block, run.tally);
        }
        done += block;
        run.midi_events += velmo_engine_drain_midi_events(engine, events.data(), 64);
        run.most_grains = std::max(run.most_grains, velmo_engine_granulator_active_grain_count(engine));
        std::array<float, kInstrumentChannels> peaks{};
        velmo_engine_get_channel_peaks(engine, peaks.data(), kInstrumentChannels);
        for (std::uint32_t channel = 0; channel < kInstrumentChannels; ++channel) {
            run.peaks[channel] = std::max(run.peaks[channel], peaks[channel]);
        }
    }
}

TEST(RealtimeInstruments, SequencedAndPlayedInstrumentsRenderWithoutBlockingCalls) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        program_steps(e);
        route_lfos(e);
        enable_global_effects(e);
        load_sampler_racks(e);
        prepare_granulator(e);
        velmo_engine_poly_set_preset(e, 2);
        arm_recorder_and_start(e);
        BlockRenderer renderer(e);

        // Warm-up outside the scope: every voice, rack and effect has sounded once.
        int index = 0;
        warm_up(e, renderer, control_between_blocks, index);

        // Two passes of eight seconds: the first records over the recorder's loop, the second (disarmed)
        // replays what it holds while the instruments go on playing.
        InstrumentRun recording;
        run_blocks(e, renderer, 8 * 44100, index, recording);
        velmo_engine_perf_set_record_armed(e, false);
        InstrumentRun replay;
        run_blocks(e, renderer, 8 * 44100, index, replay);

        for (const InstrumentRun* run : {&recording, &replay}) {
            EXPECT_EQ(run->tally.non_finite, 0u);
            EXPECT_GT(run->tally.peak, 0.01);
            // Sequenced steps and manual triggers both reach the MIDI list.
            EXPECT_GT(run->midi_events, 100u);
            EXPECT_GT(run->most_grains, 0u);
            for (std::uint32_t channel = 0; channel < kInstrumentChannels; ++channel) {
                EXPECT_GT(run->peaks[channel], 0.0f) << "channel " << channel;
            }
        }
        EXPECT_GT(velmo_engine_perf_get_event_count(e), 0u);
        EXPECT_GT(velmo_engine_perf_get_sampler_event_count(e), 0u);
        EXPECT_TRUE(velmo_engine_sampler_is_pattern_running(e, 0));
        EXPECT_FALSE(velmo_engine_has_error(e)) << velmo_engine_get_error_message(e);
    });
}

// Sparse patterns leave long quiet runs between their steps, in which the block takes the frames as runs and
// leaves resting instruments alone: an LFO sweeping a channel between its hits, sampler patterns, chords
// recorded into the recorder's loop, replayed and cleared, all with every block in a scope of its own.
TEST(RealtimeInstruments, QuietRunsBetweenStepsRenderWithoutBlockingCalls) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        for (std::uint32_t channel = 0; channel < kInstrumentChannels; ++channel) {
            std::array<std::uint8_t, kStepCount> pattern{};
            pattern[(3 * channel + 1) % kStepCount] = 1;
            velmo_engine_sequencer_set_instrument_pattern(e, channel, pattern.data());
        }
        route_lfos(e);
        load_sampler_racks(e);
        prepare_granulator(e);
        arm_recorder_and_start(e);
        BlockRenderer renderer(e);

        int index = 0;
        warm_up(e, renderer, play_between_blocks, index);
        std::array<VelmoMidiEvent, 64> events{};
        std::uint32_t midi_events = 0;
        std::uint32_t recorded = 0;
        BlockTally tally;
        for (std::uint64_t done = 0; done < 12 * 44100; ++index) {
            // Recorded for four seconds, replayed for four, then cleared: a recorder with nothing to do
            // lets the frames between steps run as runs.
            if (done >= 4 * 44100 && velmo_engine_perf_is_record_armed(e)) {
                velmo_engine_perf_set_record_armed(e, false);
            }
            if (done >= 8 * 44100 && velmo_engine_perf_get_event_count(e) > 0) {
                recorded = velmo_engine_perf_get_event_count(e);
                velmo_engine_perf_clear_clip(e);
            }
            play_between_blocks(e, index);
            const std::uint32_t block = renderer.next_block_size();
            {
                const RealtimeScope scope;
                renderer.render(block, tally);
            }
            done += block;
            midi_events += velmo_engine_drain_midi_events(e, events.data(), 64);
        }
        EXPECT_EQ(tally.non_finite, 0u);
        EXPECT_GT(tally.peak, 0.01);
        EXPECT_GT(midi_events, 30u);
        EXPECT_GT(recorded, 0u);
        EXPECT_FALSE(velmo_engine_has_error(e)) << velmo_engine_get_error_message(e);
    });
}

// Control-side edits between blocks: each lands before a second of blocks that must stay free of blocking
// calls with the edited structure (instruments swapped, the effect order changed, graph tracks and their
// effects added, moved and removed, LFO routes changed, the layout cleared and rebuilt).
struct Edit {
    const char* name;
    void (*apply)(EngineHandle*);
};

const Edit kEdits[] = {
    {"sequencer triggers off",
     [](EngineHandle* e) { velmo_engine_set_sequencer_triggers_enabled(e, false); }},
    {"sequencer triggers on", [](EngineHandle* e) { velmo_engine_set_sequencer_triggers_enabled(e, true); }},
    {"tom channel becomes a bass",
     [](EngineHandle* e) { velmo_engine_set_channel_instrument_type(e, 3, 4); }},
    {"global effect order reversed",
     [](EngineHandle* e) {
         const std::array<std::uint32_t, 9> reversed = {9, 6, 8, 3, 1, 4, 0, 2, 7};
         ASSERT_TRUE(velmo_engine_set_effect_order(e, reversed.data(), 9));
         ASSERT_TRUE(velmo_engine_move_effect(e, 7, 0));
     }},
    {"bass preset, swing and tempo",
     [](EngineHandle* e) {
         velmo_engine_load_bass_preset(e, 2);
         velmo_engine_set_swing(e, 0.7f);
         velmo_engine_set_bpm(e, 96.0f);
     }},
    {"a graph track with its own effects takes the chord synthesizer",
     [](EngineHandle* e) {
         const std::int32_t track = velmo_engine_mixer_add_track(e, "Chords");
         ASSERT_GE(track, 0);
         const auto index = static_cast<std::uint32_t>(track);
         ASSERT_TRUE(velmo_engine_mixer_route_source(e, 2, index));
         for (const std::uint32_t id : {3u, 4u, 8u}) {
             ASSERT_GE(velmo_engine_track_effect_add(e, index, id), 0);
         }
         ASSERT_TRUE(velmo_engine_track_effect_move(e, index, 2, 0));
         ASSERT_TRUE(velmo_engine_track_effect_remove(e, index, 1));
         velmo_engine_mixer_set_track_gain(e, index, 0.8f);
         velmo_engine_mixer_set_track_pan(e, index, 0.3f);
         velmo_engine_poly_trigger_chord(e, 2, 1, 3, 4, 2, 4, 0.8f);
     }},
    {"track solo and LFO routes changed",
     [](EngineHandle* e) {
         velmo_engine_mixer_set_track_solo(e, 0, true);
         velmo_engine_set_lfo_enabled(e, 2, true);
         const std::int32_t route = velmo_engine_add_lfo_route(e, 2, 1, 3, 0.4f);
         ASSERT_GE(route, 0);
         ASSERT_GE(velmo_engine_add_lfo_route(e, 2, 3, 1, 0.2f), 0);
         ASSERT_TRUE(velmo_engine_remove_lfo_route(e, 2, route));
     }},
    {"a sampler slot refilled and the granulator's source replaced while both play",
     [](EngineHandle* e) {
         const std::vector<float> samples = hit(9000, 2, 700.0, 48000.0);
         ASSERT_TRUE(velmo_engine_sampler_set_slot_buffer(e, 0, 1, samples.data(), 4500, 2, 48000.0f));
         ASSERT_TRUE(velmo_engine_sampler_clear_slot(e, 1, 3));
         const std::vector<float> source = tone_loop(30000, 1, 260.0, kSampleRate);
         ASSERT_TRUE(velmo_engine_granulator_set_buffer(e, source.data(), 30000, kSampleRate));
         velmo_engine_granulator_trigger(e, 0.9f);
     }},
    {"layout cleared", [](EngineHandle* e) { velmo_engine_mixer_clear_layout(e); }},
    {"default layout back", [](EngineHandle* e) { velmo_engine_mixer_reset_default_layout(e); }},
};

TEST(RealtimeInstruments, EditsBetweenBlocksLeaveTheBlocksFreeOfBlockingCalls) {
    expect_realtime_safe([] {
        const Engine engine = make_engine();
        EngineHandle* e = engine.get();
        ASSERT_NE(e, nullptr);
        program_steps(e);
        enable_global_effects(e);
        load_sampler_racks(e);
        prepare_granulator(e);
        velmo_engine_granulator_trigger(e, 0.8f);
        velmo_engine_sequencer_start(e);
        BlockRenderer renderer(e);
        BlockTally warm_up;
        renderer.render_for(22050, warm_up);

        for (const Edit& edit : kEdits) {
            SCOPED_TRACE(edit.name);
            edit.apply(e);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
            BlockTally tally;
            {
                const RealtimeScope scope;
                renderer.render_for(44100, tally);
            }
            EXPECT_EQ(tally.non_finite, 0u);
        }
        EXPECT_EQ(velmo_engine_get_channel_instrument_type(e, 3), 4);
        EXPECT_FALSE(velmo_engine_has_error(e)) << velmo_engine_get_error_message(e);
    });
}

}  // namespace
}  // namespace velmo::test
