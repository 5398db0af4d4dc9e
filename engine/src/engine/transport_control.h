#pragma once

// The control side of the transport: the sequencers' clock operations and a start scheduled at a host time
// are commands for the render thread (they change several words the block reads); the loop mixer's start,
// stop and reset go through its own command queue, so they keep their order with the clip grid's commands.
// The tempo is a single word of each part that follows it.
//
// Threads: control threads, except where a function says otherwise; nothing here takes a lock. A clock
// operation that finds the mailbox full is dropped. Beats and tempos are checked by the caller (finite; a
// tempo above 0).

#include <cstdint>

#include "engine/engine_handle.h"

namespace velmo::engine {

void start_transport(EngineHandle& engine);
// The clocks stop and wait for the block that reaches `host_time`, which starts them at `beat`.
void start_transport_at_host_time(EngineHandle& engine, std::uint64_t host_time, double beat);
void stop_transport(EngineHandle& engine);
void reset_transport(EngineHandle& engine);
// The sequencers and the loop mixer's transport to `beat` together, at the block's next pick-up. Thread:
// any, the render thread included (the audio host sends it from its render callback): frees nothing and
// never waits.
void seek_transport(EngineHandle& engine, double beat) noexcept;
// Thread: any, the render thread included: single words.
void set_tempo(EngineHandle& engine, float bpm) noexcept;

}  // namespace velmo::engine
