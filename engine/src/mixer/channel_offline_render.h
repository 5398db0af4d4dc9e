#pragma once

// A loop channel's offline render: a warm-up pass that fills its effects' lines and tails with the loop's
// end, then the kept pass from the loop start, each played a block of at most kBlockFrames at a time as the
// live mixer plays it, so the effects work on the same blocks. On one thread every block goes through the
// playback and the whole chain before the next; on several, each effect is a stage of a pipeline
// (mixer/stage_pipeline.h), the playback riding with the first and the kept frames' hand-over with the last,
// and the stages pass chunks of whole blocks along. Each effect then sees exactly the samples, in exactly
// the blocks, it sees on one thread: the effects share no state, so the samples are the same bit for bit.
//
// Threads: the caller's, plus the pipeline's own while a pipelined render runs; the channel and its effects
// must not be touched anywhere else meanwhile. The sink is called on the caller's thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "mixer/loop_channel.h"

namespace velmo::mixer {

// Takes the kept frames, interleaved, a chunk at a time; false stops the render.
using OfflineSink = std::function<bool(std::span<const float> interleaved)>;

// Frames of one chunk of the pipeline: 64 whole blocks, few enough that a chunk stays in a core's cache
// (48 KiB with its factors), enough that handing it on costs nothing next to its effects.
inline constexpr std::size_t kOfflineChunkFrames = 64 * kBlockFrames;

// The stages of a pipelined render through the chain: one per effect, two for a tube saturation.
std::size_t offline_stage_count(const EffectChain& chain) noexcept;

// The threads for a render through `stages` stages (or a chain of as many effects): one per stage, at most
// as many as the machine runs at once; 1, which renders serially, for one stage or none and on a single
// core.
std::size_t offline_thread_count(std::size_t stages) noexcept;

// Renders warm_up frames, restarts the channel at its loop start and hands the next `frames` frames to sink.
// threads ≤ 1 renders on the caller's thread; more spread the stages over that many threads (falling back to
// one when no thread can be started). False when the sink refused. Thread: the channel's owner, off the
// render thread (allocates, and may start threads).
bool render_offline(LoopChannel& channel, float sample_rate, std::uint64_t warm_up, std::uint64_t frames,
                    std::size_t threads, const OfflineSink& sink);

}  // namespace velmo::mixer
