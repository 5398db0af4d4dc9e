#pragma once

// Shared helpers of the C-interface tests: an engine that frees itself, rendering into vectors, and simple
// loop material whose samples are easy to recognise in the output.

#include <cstdint>
#include <memory>
#include <vector>

#include "velmo_engine.h"

namespace velmo::test {

struct EngineDeleter {
    void operator()(EngineHandle* engine) const { velmo_engine_free(engine); }
};
using Engine = std::unique_ptr<EngineHandle, EngineDeleter>;

inline Engine make_engine(float sample_rate = 44100.0f) {
    return Engine(velmo_engine_new(sample_rate));
}

// One block of `frames` interleaved stereo frames. A block of 0 frames still gets a real output pointer (a
// null one would skip the block).
inline std::vector<float> render(EngineHandle* engine, std::uint32_t frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2 + 1, -7.0f);
    velmo_engine_render(engine, out.data(), frames);
    out.pop_back();
    return out;
}

// `blocks` blocks of `frames`, concatenated.
inline std::vector<float> render_blocks(EngineHandle* engine, std::uint32_t frames, int blocks) {
    std::vector<float> all;
    for (int i = 0; i < blocks; ++i) {
        const std::vector<float> block = render(engine, frames);
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

// A mono loop whose every sample is `level`.
inline std::vector<float> constant_loop(std::size_t frames, float level) {
    return std::vector<float>(frames, level);
}

// A mono ramp: sample i is (i + 1) / 10,000, so every frame of the loop can be told apart.
inline std::vector<float> ramp_loop(std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = static_cast<float>(i + 1) / 10000.0f;
    }
    return samples;
}

// With everything at its defaults a loop reaches the output through the graph's "Loops" track at unity and
// the master gain of 0.25.
constexpr float kDefaultMasterGain = 0.25f;

inline bool load_and_play(EngineHandle* engine, std::uint32_t channel, const std::vector<float>& mono,
                          float sample_rate = 44100.0f) {
    const bool loaded = velmo_engine_loop_load(engine, channel, mono.data(),
                                               static_cast<std::uint32_t>(mono.size()), 1, sample_rate);
    velmo_engine_loop_set_playing(engine, channel, true);
    return loaded;
}

}  // namespace velmo::test
