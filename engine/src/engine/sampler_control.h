#pragma once

// The control side of the sampler racks: registration, slot buffers, the step pattern and its quantized
// start, and manual hits. A rack's slots, voices and pattern belong to the block, so every edit is posted for
// the block to take at its start (or before one of its frames): a rack built here, a slot's new buffer, a
// step, a pattern start or stop. What an edit replaces (a slot's previous buffer) comes back in the edit and
// is released on the control side. Rack numbers, slot sizes and steps are answered at once from the control
// side's record, the pattern's state from what the block published (see engine/sampler_hand_over.h).
//
// Threads: control threads; editors take the engine's control-side lock among themselves (it keeps the
// records and the posted edits in the same order), readers take no lock. Slot, step and quantization numbers
// are checked by the caller (the C interface); a rack number is checked here, against the records.

#include <cstdint>
#include <optional>
#include <span>

#include "engine/engine_handle.h"
#include "engine/sampler_hand_over.h"

namespace velmo::engine {

// The record of a registered rack; none for a rack out of range or not registered. Thread: any.
std::optional<SamplerRackRecord> registered_record(const EngineHandle& engine, std::uint32_t rack) noexcept;
// A loaded slot's buffer as posted; none for an empty slot, an unregistered rack or either out of range.
// Thread: any.
std::optional<SamplerSlotInfo> loaded_slot(const EngineHandle& engine, std::uint32_t rack,
                                           std::uint32_t slot);

// Builds the lowest free rack and hands it to the block; its number, or none when all four exist or the
// mailbox is full. Its mixer-graph source becomes available.
std::optional<std::uint32_t> register_sampler(EngineHandle& engine);
// Copies the samples (interleaved, `channels` 1 or 2) into a new buffer for the slot; false for a buffer
// the sampler refuses, an unregistered rack or a full mailbox.
bool set_sampler_slot(EngineHandle& engine, std::uint32_t rack, std::uint32_t slot,
                      std::span<const float> samples, std::uint32_t frames, std::uint32_t channels,
                      float sample_rate);
bool clear_sampler_slot(EngineHandle& engine, std::uint32_t rack, std::uint32_t slot);
bool set_sampler_step(EngineHandle& engine, std::uint32_t rack, std::uint32_t step, std::uint8_t active,
                      std::uint32_t slot, float velocity);

// Quantization 0, 1, 2: the pattern starts at the next quarter beat, beat or four beats of the running
// transport (beat 0 when it is stopped), stopped until then.
bool start_sampler_pattern(EngineHandle& engine, std::uint32_t rack, std::uint32_t quantization);
bool stop_sampler_pattern(EngineHandle& engine, std::uint32_t rack);
// A running pattern keeps running; only a start that waits is dropped.
bool cancel_sampler_pattern_start(EngineHandle& engine, std::uint32_t rack);

// A manual hit of a loaded slot, from the block's next pick-up on; false for a slot not loaded or a full
// mailbox. Takes no lock.
bool trigger_sampler(EngineHandle& engine, std::uint32_t rack, std::uint32_t slot, float velocity);

}  // namespace velmo::engine
