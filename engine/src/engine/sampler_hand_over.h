#pragma once

// What the sampler calls read instead of the racks the block plays: the control side's record of every rack
// (registered or not, each slot's buffer as posted, the pattern's steps) and the pattern state the block
// publishes at its end (a start waiting for its beat, a running pattern) with the transport it was measured
// against.
//
// A pattern's state changes on both sides: the control side starts, stops and cancels, the block starts a
// waiting pattern when its beat comes and stops it with the transport. So every pattern edit carries a
// number; the block publishes the number of the last one it applied, and until it has applied the control
// side's latest, readers answer from the state that edit leaves. A caller therefore reads its own edit at
// once, and the block's own changes from the end of the block that made them.
//
// Threads: the records are written by control threads under the control side's lock and read by any
// thread without a lock; the published state is written by the render thread only.

#include <array>
#include <cstddef>
#include <cstdint>

#include "instruments/sampler.h"
#include "realtime/seq_lock.h"

struct EngineHandle;

namespace velmo::engine {

inline constexpr std::size_t kSamplerRackCount = 4;

// A slot's buffer as the control side last posted it; all zero for an empty slot.
struct SamplerSlotInfo {
    std::uint32_t frames = 0;
    std::uint32_t channels = 0;
    float sample_rate = 0.0f;
};

// A rack's pattern: the beat a start waits for (−1 when none waits) and whether it runs.
struct SamplerPatternState {
    double pending_start = -1.0;
    bool running = false;
};

// The control side's record of one rack.
struct SamplerRackRecord {
    bool registered = false;
    std::array<SamplerSlotInfo, instruments::kSlotCount> slots{};
    std::array<instruments::SamplerStep, instruments::kStepCount> steps{};
    // The state the latest posted pattern edit leaves, and that edit's number (0: none yet).
    SamplerPatternState pattern{};
    std::uint64_t pattern_edit = 0;
};

// What the block publishes at its end.
struct SamplerPublished {
    std::array<SamplerPatternState, kSamplerRackCount> patterns{};
    // The number of the last pattern edit the block applied.
    std::uint64_t pattern_edits_applied = 0;
    // The clip grid's transport, which quantized pattern starts are measured against.
    double transport_beat = 0.0;
    bool transport_running = false;
};

// The hand-over state of all racks.
struct SamplerHandOver {
    std::array<realtime::SeqLock<SamplerRackRecord>, kSamplerRackCount> records;
    // Control side, under the control side's lock: the number the next pattern edit gets.
    std::uint64_t next_pattern_edit = 1;
    // Render side: the number of the last pattern edit applied.
    std::uint64_t pattern_edits_applied = 0;
    realtime::SeqLock<SamplerPublished> published;
};

// Render side, at the end of a block: publishes every rack's pattern state and the transport. Thread: render.
// Real-time safe.
void publish_sampler_state(EngineHandle& engine) noexcept;

// A rack's pattern state as a caller sees it: the state its latest posted edit leaves until the block has
// applied that edit, what the block published after that. Thread: any control thread.
SamplerPatternState sampler_pattern_view(const EngineHandle& engine, std::size_t rack) noexcept;

}  // namespace velmo::engine
