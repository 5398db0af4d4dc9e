#pragma once

// What a sequencer step or a manual hit does to a channel's instrument: the blend pad's corners blended in,
// a step's note retuning the kick, tom and bass, the trigger itself and its MIDI event.
//
// Thread: render (or an offline render's caller), except where a function says otherwise.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/engine_handle.h"
#include "instruments/sequencer.h"

namespace velmo::engine {

void trigger_instrument(ChannelInstrument& instrument, double time, float velocity);
float tick_instrument(ChannelInstrument& instrument, double time);
// One sample per entry of `times` into `out`, as tick_instrument for each in turn.
void tick_instrument_run(ChannelInstrument& instrument, std::span<const double> times, float* out);
// Idle and settled: its ticks would return exactly 0 and change nothing until its next trigger.
bool instrument_resting(const ChannelInstrument& instrument) noexcept;

// A sequencer step on a channel at `frame` of the block: blend, note, trigger and MIDI event.
void handle_step(EngineHandle& engine, std::size_t channel, const instruments::SequencerTrigger& step,
                 std::uint32_t frame);

// Blends the four corners bilinearly at (x, y), each clamped to 0…1, and hands the result to the
// instrument's configuration setter; nothing when the corners are of another kind than the instrument.
// Thread: whoever owns the instrument.
void apply_blend(const BlendCorners& corners, ChannelInstrument& instrument, float x, float y);

// As apply_blend, but only the settings control threads may write while the instrument plays (the tom's
// resonator follows at its next tick). Thread: control, under the control side's instrument lock.
void apply_blend_settings(const BlendCorners& corners, ChannelInstrument& instrument, float x, float y);

// Every smoothed parameter of the instrument jumps to its target (the tom has none). Thread: whoever owns the
// instrument.
void snap_instrument(ChannelInstrument& instrument);

}  // namespace velmo::engine
