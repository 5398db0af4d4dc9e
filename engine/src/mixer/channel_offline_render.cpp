// The channel's offline render, serial or pipelined. Both play the same blocks: a pass of n frames is
// ⌈n / kBlockFrames⌉ blocks, all full but the pass's last.

#include "mixer/channel_offline_render.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "mixer/offline_saturation_stages.h"
#include "mixer/stage_pipeline.h"

namespace velmo::mixer {
namespace {

// Chunks in the ring per thread: a batch gathering for it (stage_pipeline.h) and one being worked on, so
// that the slowest stage finds its next chunk filled.
constexpr std::size_t kChunksPerThread = kPipelineBatch + 1;
// Blocks in a full chunk.
constexpr std::size_t kChunkBlocks = kOfflineChunkFrames / kBlockFrames;

// Gathers the kept frames interleaved and hands them to the sink a chunk at a time.
class KeptFrames {
public:
    explicit KeptFrames(const OfflineSink& sink)
        : sink_(sink), samples_(std::make_unique<float[]>(kCapacity)) {}

    // A block of frames through their effects and factors (at most kBlockFrames).
    bool add(const dsp::StereoFrame* block, std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            samples_[count_ + 2 * i] = block[i].left;
            samples_[count_ + 2 * i + 1] = block[i].right;
        }
        count_ += 2 * frames;
        return count_ + 2 * kBlockFrames <= kCapacity || flush();
    }

    bool flush() {
        if (count_ == 0) {
            return true;
        }
        const bool taken = sink_(std::span<const float>(samples_.get(), count_));
        count_ = 0;
        return taken;
    }

private:
    static constexpr std::size_t kCapacity = 2 * kOfflineChunkFrames;

    const OfflineSink& sink_;
    std::unique_ptr<float[]> samples_;
    std::size_t count_ = 0;
};

bool render_serially(LoopChannel& channel, float sample_rate, std::uint64_t warm_up, std::uint64_t frames,
                     const OfflineSink& sink) {
    std::array<dsp::StereoFrame, kBlockFrames> block{};
    const auto render = [&](std::uint64_t count, auto&& keep) {
        for (std::uint64_t done = 0; done < count;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, block.size()));
            channel.stage_block(0, n, sample_rate);
            std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n), dsp::StereoFrame{});
            channel.finish_block(n, block.data());
            if (!keep(n)) {
                return false;
            }
            done += n;
        }
        return true;
    };
    render(warm_up, [](std::size_t) { return true; });
    channel.restart();
    KeptFrames kept(sink);
    return render(frames, [&](std::size_t n) { return kept.add(block.data(), n); }) && kept.flush();
}

// Consecutive blocks of one pass, played before the effects, with each frame's mute/solo factor.
struct Chunk {
    std::array<float, kOfflineChunkFrames> left;
    std::array<float, kOfflineChunkFrames> right;
    std::array<float, kOfflineChunkFrames> factor;
    std::array<std::uint8_t, kOfflineChunkFrames / kBlockFrames> block_frames;
    std::size_t blocks = 0;
    bool kept = false;

    // f(block, offset, frames) for each block in order.
    template <class F>
    void for_each_block(F&& f) {
        std::size_t offset = 0;
        for (std::size_t b = 0; b < blocks; ++b) {
            f(b, offset, std::size_t{block_frames[b]});
            offset += block_frames[b];
        }
    }
};

// The first stage: plays the warm-up pass, restarts the channel, plays the kept pass. A chunk holds blocks
// of one pass only. The first chunks grow from one block to a full chunk, so that every stage has work
// within a block of the start rather than a chunk; the kept pass's last chunks shrink, each to half of
// what is left, so that the stages after the slowest finish within a few blocks of it.
class Playback {
public:
    Playback(LoopChannel& channel, float sample_rate, std::uint64_t warm_up, std::uint64_t frames) noexcept
        : channel_(channel), sample_rate_(sample_rate), warm_up_left_(warm_up), kept_left_(frames) {}

    StageResult fill(Chunk& chunk) noexcept {
        restart_once_warm();
        chunk.kept = warm_up_left_ == 0;
        std::uint64_t& left = chunk.kept ? kept_left_ : warm_up_left_;
        chunk.blocks = 0;
        const std::size_t limit = kBlockFrames * blocks_in_next_chunk(chunk.kept);
        ++filled_;
        std::size_t used = 0;
        while (left > 0 && used + kBlockFrames <= limit) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlockFrames));
            channel_.play_block(n, sample_rate_, &chunk.left[used], &chunk.right[used], &chunk.factor[used]);
            chunk.block_frames[chunk.blocks++] = static_cast<std::uint8_t>(n);
            used += n;
            left -= n;
        }
        // Straight after the warm-up's last block, as the serial render restarts.
        restart_once_warm();
        return warm_up_left_ == 0 && kept_left_ == 0 ? StageResult::last : StageResult::more;
    }

private:
    std::size_t blocks_in_next_chunk(bool kept) const noexcept {
        const std::size_t growing = filled_ < 64 ? std::size_t{1} << filled_ : kChunkBlocks;
        std::size_t blocks = std::min(growing, kChunkBlocks);
        if (kept) {
            const std::uint64_t kept_blocks = (kept_left_ + kBlockFrames - 1) / kBlockFrames;
            blocks = static_cast<std::size_t>(
                std::clamp<std::uint64_t>(kept_blocks / 2, 1, static_cast<std::uint64_t>(blocks)));
        }
        return blocks;
    }

    void restart_once_warm() noexcept {
        if (!restarted_ && warm_up_left_ == 0) {
            channel_.restart();
            restarted_ = true;
        }
    }

    LoopChannel& channel_;
    float sample_rate_;
    std::uint64_t warm_up_left_;
    std::uint64_t kept_left_;
    std::size_t filled_ = 0;
    bool restarted_ = false;
};

// The kept chunks' frames through their factors, to the sink.
bool collect(Chunk& chunk, KeptFrames& kept) {
    if (!chunk.kept) {
        return true;
    }
    bool taken = true;
    chunk.for_each_block([&](std::size_t, std::size_t offset, std::size_t n) {
        std::array<dsp::StereoFrame, kBlockFrames> block{};
        add_scaled(&chunk.left[offset], &chunk.right[offset], &chunk.factor[offset], n, block.data());
        taken = taken && kept.add(block.data(), n);
    });
    return taken;
}

bool render_pipelined(LoopChannel& channel, float sample_rate, std::uint64_t warm_up, std::uint64_t frames,
                      std::size_t threads, const OfflineSink& sink, bool& started) {
    EffectChain& chain = channel.effects();
    // Left as allocated: the first stage fills each chunk before any other stage reads it, so the pages
    // are first touched by the stage threads rather than cleared on the caller's before any can start.
    const std::size_t slots = kChunksPerThread * threads;
    const auto ring = std::make_unique_for_overwrite<Chunk[]>(slots);
    Playback playback(channel, sample_rate, warm_up, frames);
    KeptFrames kept(sink);

    // A stage per effect, two for a tube saturation (mixer/offline_saturation_stages.h); the playback rides
    // with the first and the kept frames with the last, as they cost little next to an effect. An empty
    // chain still has the one stage that plays and collects.
    using BlockWork = std::function<void(std::size_t slot, std::size_t block, float* left, float* right,
                                         std::size_t frames)>;
    std::vector<std::unique_ptr<OfflineSaturationStages>> halves;
    std::vector<BlockWork> works;
    for (std::size_t s = 0; s < chain.count(); ++s) {
        ChannelEffect* const effect = chain.at(s);
        if (!OfflineSaturationStages::splits(*effect)) {
            works.emplace_back([effect](std::size_t, std::size_t, float* left, float* right, std::size_t n) {
                effect->process_block(left, right, n);
            });
            continue;
        }
        OfflineSaturationStages* const split =
            halves.emplace_back(std::make_unique<OfflineSaturationStages>(*effect, slots, kChunkBlocks))
                .get();
        works.emplace_back([split](std::size_t slot, std::size_t b, float* left, float* right,
                                   std::size_t n) { split->front(slot, b, left, right, n); });
        works.emplace_back([split](std::size_t slot, std::size_t b, float* left, float* right,
                                   std::size_t n) { split->back(slot, b, left, right, n); });
    }
    if (works.empty()) {
        works.emplace_back([](std::size_t, std::size_t, float*, float*, std::size_t) {});
    }
    std::vector<Stage> stages;
    stages.reserve(works.size());
    for (std::size_t s = 0; s < works.size(); ++s) {
        stages.emplace_back([&, s, last = s + 1 == works.size()](std::size_t slot) {
            Chunk& chunk = ring[slot];
            const StageResult result = s == 0 ? playback.fill(chunk) : StageResult::more;
            chunk.for_each_block([&](std::size_t b, std::size_t offset, std::size_t n) {
                works[s](slot, b, &chunk.left[offset], &chunk.right[offset], n);
            });
            return last && !collect(chunk, kept) ? StageResult::failed : result;
        });
    }

    const PipelineOutcome outcome = run_stage_pipeline(stages, slots, threads);
    started = outcome != PipelineOutcome::not_started;
    return outcome == PipelineOutcome::completed && kept.flush();
}

}  // namespace

std::size_t offline_stage_count(const EffectChain& chain) noexcept {
    std::size_t stages = 0;
    for (std::size_t s = 0; s < chain.count(); ++s) {
        stages += OfflineSaturationStages::splits(*chain.at(s)) ? 2 : 1;
    }
    return stages;
}

std::size_t offline_thread_count(std::size_t stages) noexcept {
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores, 1, std::max<std::size_t>(stages, 1));
}

bool render_offline(LoopChannel& channel, float sample_rate, std::uint64_t warm_up, std::uint64_t frames,
                    std::size_t threads, const OfflineSink& sink) {
    if (threads > 1) {
        bool started = false;
        const bool rendered = render_pipelined(channel, sample_rate, warm_up, frames, threads, sink, started);
        if (started) {
            return rendered;
        }
    }
    return render_serially(channel, sample_rate, warm_up, frames, sink);
}

}  // namespace velmo::mixer
