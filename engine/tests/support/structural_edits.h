#pragma once

// One round of the C interface's structural edits and their readers, as an application's control threads make
// them: LFO routes and phases, sequencer steps and positions, chords, blend pads and corners, instrument
// swaps and parameters, the global effects' order, the granulator's source and clouds, MIDI drains. `round`
// varies what is edited so that successive rounds really change what the block walks. Thread: any control
// thread.

#include <array>
#include <cstdint>
#include <vector>

#include "velmo_engine.h"

namespace velmo::test {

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
}

}  // namespace velmo::test
