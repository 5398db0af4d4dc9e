#pragma once

// Offline renders into WAV files: whole bars of the engine as 16-bit mono, one loop channel (after a
// warm-up) as 32-bit float stereo, which is how stems are made. A file that a render or a write fails after
// it was created is taken away again, so a failure leaves no partial file; only a regular file is ever
// removed (a caller may write to /dev/full or a pipe).
//
// Thread: the caller's, never while a block of the same engine renders elsewhere. The caller (the C
// interface) has checked the path and that the frames fit a WAV file and the offline limit.

#include <cstdint>

#include "engine/engine_handle.h"

namespace velmo::engine {

// A WAV file's sizes are 32-bit: the most sample bytes one may hold, with room for the header and its
// chunks.
inline constexpr std::uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 1024;

// The file first: a path that cannot be created is refused (false) before anything renders.
bool bounce_bars_to_wav(EngineHandle& engine, std::uint64_t frames, const char* path);
// The file is created with the first rendered chunk, so a channel without a loop leaves the path alone
// (false), and written chunk by chunk while the next ones render.
bool render_loop_channel_to_wav(EngineHandle& engine, std::uint32_t channel, std::uint32_t frames,
                                std::uint32_t warmup_frames, const char* path);

}  // namespace velmo::engine
