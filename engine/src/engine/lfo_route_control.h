#pragma once

// The control side of the LFOs' routes and phases. Route lists are edited in the control side's own copy,
// which answers at once, and the edited list is posted whole for the block to take at its start; route ids
// count up per LFO and are never reused. A phase reset is posted too: the phase belongs to the block.
//
// Threads: control threads; the route calls take the engine's control-side lock (here), so lists land in the
// order they were made. The LFO number is checked by the caller (the C interface).

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/engine_handle.h"

namespace velmo::engine {

// Adds a route (target and parameter kept as given: ones that name nothing do nothing when the LFO runs);
// its id, or none when the LFO has 16 routes or the mailbox is full.
std::optional<std::uint32_t> add_lfo_route(EngineHandle& engine, std::uint32_t lfo, std::uint32_t target,
                                           std::uint32_t parameter, float amount);
// False when no route has the id or the mailbox is full.
bool remove_lfo_route(EngineHandle& engine, std::uint32_t lfo, std::uint32_t route_id);
void clear_lfo_routes(EngineHandle& engine, std::uint32_t lfo);
std::size_t lfo_route_count(EngineHandle& engine, std::uint32_t lfo);

void reset_lfo_phase(EngineHandle& engine, std::uint32_t lfo);

}  // namespace velmo::engine
