// Cost per base-rate sample of running a nonlinearity through the oversampler: the bare nonlinearity, and the
// 2× and 4× round trips through the half-band stages; then per stereo frame of the stereo oversampler's
// block driver.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/oversampler.h"
#include "dsp/stereo_oversampler.h"

namespace {

using velmo::dsp::Oversampler;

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

// Both sides of a block through the stereo oversampler's block driver, with the same soft clip lane by lane.
void BM_StereoOversamplerBlocks(benchmark::State& state) {
    using velmo::dsp::Lanes;
    using velmo::dsp::StereoOversampler;
    StereoOversampler oversampler;
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    const auto input = test_signal();
    std::vector<float> left(kBlock);
    std::vector<float> right(kBlock);
    const auto shape_block = [](Lanes* samples, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            for (int lane = 0; lane < 4; ++lane) {
                samples[i][lane] = soft_clip(samples[i][lane]);
            }
        }
    };
    constexpr std::size_t kChunk = StereoOversampler::kMaxBlockFrames;
    for (auto _ : state) {
        for (std::size_t start = 0; start < kBlock; start += kChunk) {
            oversampler.process_block(mode, input.data() + start, input.data() + start, kChunk, shape_block,
                                      [&](std::size_t i, float l, float r) {
                                          left[start + i] = l;
                                          right[start + i] = r;
                                      });
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_frame"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StereoOversamplerBlocks)->Arg(0)->Arg(2)->Arg(4)->ArgName("mode");

}  // namespace
