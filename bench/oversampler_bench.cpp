// Cost per base-rate sample of running a nonlinearity through the oversampler: the bare nonlinearity, and the
// 2× and 4× round trips through the half-band stages.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/oversampler.h"

namespace {

using velmo::dsp::oversampler::Oversampler;

constexpr int kBlock = 512;

std::vector<float> test_signal() {
    std::vector<float> samples(kBlock);
    for (int i = 0; i < kBlock; ++i) {
        samples[i] = 0.8f * std::sin(0.05f * static_cast<float>(i));
    }
    return samples;
}

// A cheap polynomial soft clip, so the figures show the filters rather than the nonlinearity.
inline float soft_clip(float x) {
    const float clipped = x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);
    return clipped * (1.5f - 0.5f * clipped * clipped);
}

void BM_Oversampler(benchmark::State& state) {
    Oversampler oversampler(static_cast<std::uint8_t>(state.range(0)));
    const auto input = test_signal();
    std::vector<float> output(kBlock);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            output[i] = oversampler.process(input[i], soft_clip);
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Oversampler)->Arg(0)->Arg(2)->Arg(4)->ArgName("mode");

}  // namespace
