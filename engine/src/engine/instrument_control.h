#pragma once

// The control side of the instrument channels: the instrument and blend-pad corners each channel last had
// posted, the parameter calls that write into that instrument's (atomic) targets, and new instruments built
// here and handed to the block, which swaps them in at its start and sends the old ones back to be destroyed
// on a control thread. So a setting made just after a swap reaches the new instrument, and parameter calls
// never wait for a block.
//
// Threads: every function here runs on a control thread and takes the engine's instrument lock among control
// threads only; the render thread never takes it. Channels and kinds are checked by the caller (the C
// interface): `channel` is an instrument channel, `kind` below kInstrumentKindCount.

#include <cstdint>
#include <optional>

#include "engine/engine_handle.h"
#include "instruments/bass.h"

namespace velmo::engine {

// The kind of instrument the channel last had posted.
std::uint32_t instrument_kind(EngineHandle& engine, std::uint32_t channel);
// A new instrument of `kind` on its preset 0 for the channel, its corners reset to presets 0–3 (with the
// pad's position applied when the pad is on); nothing when the channel already holds that kind or the
// mailbox is full.
void set_instrument_kind(EngineHandle& engine, std::uint32_t channel, std::uint32_t kind);

// Sets a parameter by the C interface's index; each voice clamps as its table says (snare filter mode, tom
// percentages); an index beyond the kind's count does nothing.
void set_instrument_parameter(EngineHandle& engine, std::uint32_t channel, std::uint32_t param, float value);
// As set_instrument_parameter, on the first channel (lowest number) that holds `kind`; nothing when none
// does.
void set_kind_parameter(EngineHandle& engine, std::uint32_t kind, std::uint32_t param, float value);
// The parameter's setting on the first channel that holds `kind` (target, the tom's stored value / 100, the
// snare's filter mode); none when no channel holds the kind, beyond the count, and for the bass, which has
// no reader.
std::optional<float> kind_parameter(EngineHandle& engine, std::uint32_t kind, std::uint32_t param);

// The channel's tuning parameter, whichever its kind, and its value as the instrument plays it now (the
// smoothed value; the tom's stored value).
void set_instrument_tuning(EngineHandle& engine, std::uint32_t channel, float value);
float instrument_tuning(EngineHandle& engine, std::uint32_t channel);

// Hands the bass configuration to the first channel holding a bass; nothing when none does.
void load_bass_preset(EngineHandle& engine, const instruments::BassConfig& config);

// A manual hit of the channel at `velocity` (0…1, clamped by the caller) from the block's next pick-up on.
// Thread: any control thread; takes no lock (two atomics, the velocity first).
void trigger_channel(ChannelSlot& slot, float velocity) noexcept;

}  // namespace velmo::engine
