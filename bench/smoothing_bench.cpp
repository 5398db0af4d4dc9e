// Cost of one smoothing step per sample: while a glide is in progress, and once settled (which should cost
// almost nothing).

#include <benchmark/benchmark.h>

#include "dsp/smoother.h"

namespace {

using velmo::dsp::SmoothedParam;

constexpr int kBlock = 512;

// Reports time per sample (the inverse of the per-sample rate).
void per_sample(benchmark::State& state) {
    state.counters["per_sample"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SmootherGliding(benchmark::State& state) {
    // 50 ms at 44.1 kHz from 0 to 1 glides for about 20,000 samples; retarget before it settles.
    SmoothedParam param(0.0f, 0.0f, 1.0f, 44100.0f, 50.0f);
    param.set_target(1.0f);
    bool up = true;
    int samples = 0;
    for (auto _ : state) {
        // 8,192 samples are under four time constants: still far from the snap distance.
        if (samples >= 8192) {
            up = !up;
            param.set_target(up ? 1.0f : 0.0f);
            samples = 0;
        }
        for (int i = 0; i < kBlock; ++i) {
            benchmark::DoNotOptimize(param.tick());
        }
        samples += kBlock;
    }
    per_sample(state);
}
BENCHMARK(BM_SmootherGliding);

void BM_SmootherSettled(benchmark::State& state) {
    SmoothedParam param(0.5f, 0.0f, 1.0f, 44100.0f, 15.0f);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            benchmark::DoNotOptimize(param.tick());
        }
    }
    per_sample(state);
}
BENCHMARK(BM_SmootherSettled);

}  // namespace
