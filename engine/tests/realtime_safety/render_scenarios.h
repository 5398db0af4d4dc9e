#pragma once

// What the real-time scenarios share: an engine that frees itself, loop material, and a block renderer that
// walks the block sizes an audio device may ask for (odd and single-frame blocks among them) without
// allocating, so it can run inside a realtime scope.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "realtime_harness.h"
#include "support/signals.h"
#include "velmo_engine.h"

namespace velmo::test {

inline constexpr float kSampleRate = 44100.0f;
// One bar of four beats at 120 BPM.
inline constexpr std::uint32_t kBarFrames = 88200;
inline constexpr std::uint32_t kMaxBlock = 4096;
inline constexpr std::array<std::uint32_t, 9> kBlockSizes = {512, 256, 1024, 333, 1, 4096, 64, 2048, 127};

struct EngineDeleter {
    void operator()(EngineHandle* engine) const { velmo_engine_free(engine); }
};
using Engine = std::unique_ptr<EngineHandle, EngineDeleter>;

inline Engine make_engine() {
    return Engine(velmo_engine_new(kSampleRate));
}

// `frames` frames of a tone with a slow tremolo, the same on `channels` interleaved channels.
inline std::vector<float> tone_loop(std::size_t frames, std::uint32_t channels, double frequency,
                                    double sample_rate) {
    const std::vector<float> tone = sine(frequency, sample_rate, frames, 0.4);
    const std::vector<float> tremolo = sine(3.0, sample_rate, frames, 0.3);
    std::vector<float> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            samples[i * channels + c] = tone[i] * (0.7f + tremolo[i]);
        }
    }
    return samples;
}

// Renders an engine block by block into storage made once. Thread: the scenario's render thread.
class BlockRenderer {
public:
    explicit BlockRenderer(EngineHandle* engine) : engine_(engine), out_(2 * kMaxBlock) {}

    // The next block size of the cycle. Real-time safe.
    std::uint32_t next_block_size() noexcept {
        const std::uint32_t frames = kBlockSizes[next_ % kBlockSizes.size()];
        ++next_;
        return frames;
    }

    // One block of `frames` (at most kMaxBlock), measured into the tally. Real-time safe.
    void render(std::uint32_t frames, BlockTally& tally) noexcept {
        velmo_engine_render(engine_, out_.data(), frames);
        tally.add(out_.data(), frames);
    }

    // Blocks of the cycling sizes until at least `frames` frames have been rendered. Real-time safe.
    void render_for(std::uint64_t frames, BlockTally& tally) noexcept {
        std::uint64_t done = 0;
        while (done < frames) {
            const std::uint32_t block = next_block_size();
            render(block, tally);
            done += block;
        }
    }

    const float* samples() const noexcept { return out_.data(); }

private:
    EngineHandle* engine_;
    std::vector<float> out_;
    std::size_t next_ = 0;
};

}  // namespace velmo::test
