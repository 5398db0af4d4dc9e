#pragma once

// Offline rendering of the engine object on the caller's thread (never while a block of the same engine
// renders elsewhere).

#include <cstdint>
#include <optional>

#include "engine/engine_handle.h"
#include "mixer/channel_offline_render.h"

namespace velmo::engine {

// The most frames an offline render produces, warm-up included (about 50 minutes at 44.1 kHz); larger
// requests, such as one bar at a hundredth of a beat per minute, are refused before anything is rendered or
// allocated.
inline constexpr std::uint64_t kMaxOfflineFrames = std::uint64_t{1} << 27;

// Frames of `bars` bars at the engine's sample rate and tempo: bars × rate × 60 / tempo × 4, rounded half
// away from zero, saturated; none when the tempo is not finite and positive.
std::optional<std::uint64_t> bar_frames(const EngineHandle& engine, std::uint32_t bars);

// Renders `frames` frames of the whole engine from every sequencer's step 0, in blocks of 512 without the
// render guard, and writes the mono mix (L + R) / 2 to `destination` (room for `frames` floats). Clears a
// scheduled host-time start first; stops the sequencers afterwards. Failures inside a block propagate.
void render_bars_mono(EngineHandle& engine, std::uint64_t frames, float* destination);

// Renders `frames` frames of loop channel `channel` after `warmup_frames` frames of warm-up and hands them,
// interleaved stereo, to sink a chunk at a time (on the caller's thread; the render may spread its stages
// over threads of its own). Waiting commands are applied first; a start scheduled at a host time is kept.
// False when the channel does not exist or holds no loop (the sink is never called), or when the sink
// refused.
bool render_loop_channel(EngineHandle& engine, std::uint32_t channel, std::uint32_t frames,
                         std::uint32_t warmup_frames, const mixer::OfflineSink& sink);

}  // namespace velmo::engine
