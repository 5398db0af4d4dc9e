#pragma once

// The control side of the global effects on the master bus. Switches, parameters, the side-chain key and
// the gain are single words the block reads; a new order also clears the effects' processing state, which the
// block owns, so it is posted for the block to take at its start and recorded, once posted, as the control
// side's copy that readers answer from.
//
// Threads: control threads. Order changes take the engine's control-side lock, so orders land in the
// sequence they were made; parameters take no lock (the kernels' targets are atomic). Ids and the order's
// contents are checked by the caller (the C interface).

#include <array>
#include <cstdint>
#include <optional>

#include "engine/engine_handle.h"

namespace velmo::engine {

using EffectOrder = std::array<std::uint32_t, kEffectOrderLength>;

// The order as the control side last posted it.
EffectOrder effect_order(const EngineHandle& engine) noexcept;
// A new order (each slot effect once); false (nothing changed) when the mailbox is full.
bool set_effect_order(EngineHandle& engine, const EffectOrder& order);
// Moves a slot effect to `position` (below kEffectOrderLength), the others keeping their order; true at
// once when it is there already, false when the mailbox is full.
bool move_effect(EngineHandle& engine, std::uint32_t effect_id, std::uint32_t position);

// A global effect's parameter by the catalogue's numbering; the soft clipper's only parameter is its
// threshold. Ids and parameters that name nothing do nothing (none).
void set_global_effect_param(EngineHandle& engine, std::uint32_t effect_id, std::uint32_t param,
                             float value) noexcept;
std::optional<float> global_effect_param(EngineHandle& engine, std::uint32_t effect_id,
                                         std::uint32_t param) noexcept;

}  // namespace velmo::engine
