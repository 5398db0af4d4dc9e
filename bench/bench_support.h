#pragma once

// What the per-sample benchmarks share: the block they process, the ns-per-sample counter and a fixed stereo
// noise input.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace velmo::bench {

constexpr float kRate = 44100.0f;
constexpr std::size_t kBlock = 256;

// Reports the time per processed sample, for benchmarks that run kBlock samples per iteration.
inline void set_per_sample_counter(benchmark::State& state) {
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct StereoBlock {
    std::vector<float> left;
    std::vector<float> right;
};

// One block of uniform noise in −0.5…0.5 per side; the same seed always gives the same block.
inline StereoBlock stereo_noise(std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-0.5f, 0.5f);
    StereoBlock block{std::vector<float>(kBlock), std::vector<float>(kBlock)};
    for (std::size_t i = 0; i < kBlock; ++i) {
        block.left[i] = distribution(generator);
        block.right[i] = distribution(generator);
    }
    return block;
}

}  // namespace velmo::bench
