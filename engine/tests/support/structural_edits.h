#pragma once

// One round of the C interface's structural edits and their readers, as an application's control threads make
// them: LFO routes and phases, sequencer steps and positions, chords, blend pads and corners, instrument
// swaps and parameters, the global effects' order, the granulator's source and clouds, MIDI drains, the
// mixer graph's tracks, routes and effect chains, sampler racks, their slots, patterns and hits, and the
// performance recorder. `round` varies what is edited so that successive rounds really change what the block
// walks. The loop mixer's route to its track and that track's level stay as they are, so a block that
// renders at all carries a playing loop. Thread: any control thread.

#include <array>
#include <cstdint>
#include <vector>

#include "velmo_engine.h"

namespace velmo::test {

// The mixer graph: extra tracks come and go with their routes and effect chains, and the default layout is
// restored now and then (which keeps the loop mixer on "Loops"). The chains hold the low-pass and the tilt
// filter, which are quick to build: a round stays well below a millisecond of control-side work.
inline constexpr std::array<std::uint32_t, 2> kCheapEffects = {0, 4};

inline void mixer_graph_edit_round(EngineHandle* e, std::uint32_t round) {
    const std::int32_t extra = velmo_engine_mixer_find_track(e, "Extra");
    if (extra < 0) {
        const std::int32_t added = velmo_engine_mixer_add_track(e, "Extra");
        if (added >= 0) {
            velmo_engine_mixer_route_source(e, 5 + round % 4, static_cast<std::uint32_t>(added));
            velmo_engine_track_effect_add(e, static_cast<std::uint32_t>(added), kCheapEffects[round % 2]);
        }
    } else {
        const auto track = static_cast<std::uint32_t>(extra);
        velmo_engine_track_effect_add(e, track, kCheapEffects[(round / 2) % 2]);
        velmo_engine_track_effect_set_param(e, track, 0, 0, 0.5f);
        velmo_engine_track_effect_move(e, track, 0, 1);
        if (velmo_engine_track_effect_count(e, track) > 3) {
            velmo_engine_track_effect_remove(e, track, 0);
        }
        static_cast<void>(velmo_engine_track_effect_type_at(e, track, 0));
        velmo_engine_mixer_set_track_gain(e, track, 0.5f);
        static_cast<void>(velmo_engine_mixer_get_source_route(e, 5 + round % 4));
        if (round % 9 == 0) {
            velmo_engine_track_effect_clear(e, track);
            velmo_engine_mixer_unroute_source(e, 5 + round % 4);
        }
    }
    static_cast<void>(velmo_engine_mixer_get_track_count(e));
    static_cast<void>(velmo_engine_mixer_get_track_peak(e, 3));
    if (round % 16 == 15) {
        velmo_engine_mixer_reset_default_layout(e);
    }
}

// Sampler racks: registered until all four exist, slots loaded and cleared, steps set, patterns started,
// cancelled and stopped, manual hits, and every reader.
inline void sampler_edit_round(EngineHandle* e, std::uint32_t round, const std::vector<float>& samples) {
    const std::uint32_t rack = round % 4;
    const std::uint32_t slot = round % 16;
    static_cast<void>(velmo_engine_sampler_register(e));
    static_cast<void>(velmo_engine_sampler_get_source_id(e, rack));
    if (round % 5 == 4) {
        velmo_engine_sampler_clear_slot(e, rack, slot);
    } else {
        velmo_engine_sampler_set_slot_buffer(e, rack, slot, samples.data(),
                                             static_cast<std::uint32_t>(samples.size() / (1 + round % 2)),
                                             1 + round % 2, 44100.0f);
    }
    static_cast<void>(velmo_engine_sampler_slot_is_loaded(e, rack, slot));
    static_cast<void>(velmo_engine_sampler_slot_frames(e, rack, slot));
    static_cast<void>(velmo_engine_sampler_slot_channels(e, rack, slot));
    static_cast<void>(velmo_engine_sampler_slot_sample_rate(e, rack, slot));
    velmo_engine_sampler_set_step(e, rack, round % 16, round % 3 == 0, slot, 0.7f);
    std::uint8_t active = 0;
    std::int32_t step_slot = 0;
    float velocity = 0.0f;
    static_cast<void>(velmo_engine_sampler_get_step(e, rack, round % 16, &active, &step_slot, &velocity));
    switch (round % 7) {
        case 0:
            velmo_engine_sampler_start_pattern(e, rack, round % 3);
            break;
        case 3:
            velmo_engine_sampler_cancel_pattern_start(e, rack);
            break;
        case 6:
            velmo_engine_sampler_stop_pattern(e, rack);
            break;
        default:
            break;
    }
    static_cast<void>(velmo_engine_sampler_get_pending_start_beat(e, rack));
    static_cast<void>(velmo_engine_sampler_is_pattern_running(e, rack));
    velmo_engine_sampler_trigger(e, rack, slot, 0.5f);
}

// The performance recorder: armed and disarmed, its mode switched, its clip cleared, and every reader.
inline void recorder_edit_round(EngineHandle* e, std::uint32_t round) {
    if (round % 6 == 0) {
        velmo_engine_perf_set_record_armed(e, round % 12 == 0);
    }
    if (round % 10 == 0) {
        velmo_engine_perf_set_record_mode(e, (round / 10) % 2);
    }
    if (round % 19 == 0) {
        velmo_engine_perf_clear_clip(e);
    }
    static_cast<void>(velmo_engine_perf_is_record_armed(e));
    static_cast<void>(velmo_engine_perf_get_record_mode(e));
    static_cast<void>(velmo_engine_perf_is_recording(e));
    static_cast<void>(velmo_engine_perf_get_length_steps(e));
    const std::uint32_t chords = velmo_engine_perf_get_event_count(e);
    std::uint32_t start = 0;
    static_cast<void>(velmo_engine_perf_get_event(e, chords > 0 ? chords - 1 : 0, &start, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    const std::uint32_t hits = velmo_engine_perf_get_sampler_event_count(e);
    std::uint32_t tick = 0;
    static_cast<void>(
        velmo_engine_perf_get_sampler_event(e, hits > 0 ? hits - 1 : 0, &tick, nullptr, nullptr, nullptr));
}

inline void structural_edit_round(EngineHandle* e, std::uint32_t round, const std::vector<float>& grains) {
    const std::uint32_t lfo = round % 8;
    const std::uint32_t channel = round % 5;
    const std::uint32_t step = round % 16;

    // LFO routes: added, read, removed, cleared; phases read and reset.
    const std::int32_t route =
        velmo_engine_add_lfo_route(e, lfo, static_cast<std::int32_t>(channel), 0, 0.1f);
    static_cast<void>(velmo_engine_get_lfo_route_count(e, lfo));
    static_cast<void>(velmo_engine_get_lfo_phase(e, lfo));
    if (route >= 0 && round % 3 == 0) {
        velmo_engine_remove_lfo_route(e, lfo, route);
    }
    if (round % 17 == 0) {
        velmo_engine_clear_lfo_routes(e, lfo);
        velmo_engine_reset_lfo_phase(e, lfo);
    }

    // Sequencer steps and their readers.
    velmo_engine_sequencer_set_instrument_step_with_velocity(e, channel, step, round % 2, 0.5f);
    velmo_engine_sequencer_set_instrument_step_note(e, channel, step,
                                                    static_cast<std::uint8_t>(36 + round % 24));
    velmo_engine_sequencer_set_instrument_step_blend(e, channel, step, 0.25f, 0.75f);
    static_cast<void>(velmo_engine_sequencer_get_instrument_step_velocity(e, channel, step));
    static_cast<void>(velmo_engine_sequencer_get_instrument_step(e, channel));
    static_cast<void>(velmo_engine_sequencer_get_instrument_step_with_lookahead(e, channel, 512));
    if (round % 29 == 0) {
        std::array<std::uint8_t, 16> pattern{};
        pattern[round % 16] = 1;
        velmo_engine_sequencer_set_instrument_pattern(e, channel, pattern.data());
    }

    // Chords.
    velmo_engine_poly_trigger_chord(e, static_cast<std::uint8_t>(round % 12), round % 2, round % 7, 0,
                                    round % 4, 3, 0.5f);
    if (round % 4 == 3) {
        velmo_engine_poly_release(e);
        velmo_engine_poly_set_preset(e, round % 4);
    }

    // Blend pads, corners, instruments and their parameters.
    velmo_engine_blend_enable(e, channel);
    velmo_engine_blend_set_position(e, channel, 0.1f * static_cast<float>(round % 10), 0.5f);
    velmo_engine_blend_set_corner_preset(e, channel, round % 4, (round / 4) % 4);
    if (round % 13 == 0) {
        velmo_engine_blend_reset_corners(e, channel);
    }
    if (round % 11 == 0) {
        velmo_engine_set_channel_instrument_type(e, channel, (round / 11) % 5);
    }
    velmo_engine_set_channel_param(e, channel, round % 4, 0.5f);
    static_cast<void>(velmo_engine_get_channel_instrument_type(e, channel));
    static_cast<void>(velmo_engine_get_channel_tuning(e, channel));
    if (round % 23 == 0) {
        velmo_engine_load_bass_preset(e, round % 4);
    }

    // The global effects' order.
    velmo_engine_move_effect(e, 7, round % 9);

    // The granulator.
    if (round % 31 == 0) {
        velmo_engine_granulator_set_buffer(e, grains.data(), static_cast<std::uint32_t>(grains.size()),
                                           44100.0f);
    }
    velmo_engine_granulator_set_seed(e, round);
    if (round % 7 == 0) {
        velmo_engine_granulator_trigger(e, 0.5f);
        velmo_engine_granulator_snap_params(e);
    }
    static_cast<void>(velmo_engine_granulator_active_grain_count(e));
    static_cast<void>(velmo_engine_granulator_buffer_len(e));

    // MIDI events.
    std::array<VelmoMidiEvent, 16> events{};
    static_cast<void>(velmo_engine_drain_midi_events(e, events.data(), 16));

    mixer_graph_edit_round(e, round);
    sampler_edit_round(e, round, grains);
    recorder_edit_round(e, round);
}

}  // namespace velmo::test
