// One 512-frame block of the whole engine through its C interface: the application's arrangement (four loops
// with their four effects each) and a fully loaded engine (plus five sequenced instruments, every global
// effect and an LFO route). At 44.1 kHz a block must finish within 11.6 ms; "budget_%" gives the block's
// time as a share of that.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "bench_support.h"
#include "velmo_engine.h"

namespace {

constexpr std::uint32_t kFrames = 512;
constexpr float kRate = 44100.0f;

EngineHandle* makeLoopEngine() {
    EngineHandle* engine = velmo_engine_new(kRate);
    const std::uint32_t frames = 4 * 88200;  // four bars at 120 BPM
    std::vector<float> loop(2 * frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        loop[2 * i] = loop[2 * i + 1] =
            0.2f * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * static_cast<float>(i) / kRate);
    }
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        velmo_engine_loop_load(engine, channel, loop.data(), frames, 2, kRate);
        for (const std::uint32_t effect : {0u, 2u, 1u, 6u}) {
            velmo_engine_loop_effect_add(engine, channel, effect);
        }
        velmo_engine_loop_effect_set_param(engine, channel, 0, 0, 2000.0f);  // low-pass at work
        velmo_engine_loop_effect_set_param(engine, channel, 1, 2, 0.5f);     // saturation mixed in
        velmo_engine_loop_effect_set_param(engine, channel, 2, 2, 0.3f);     // delay mixed in
        velmo_engine_loop_effect_set_param(engine, channel, 3, 1, 0.3f);     // reverb mixed in
        velmo_engine_loop_set_playing(engine, channel, true);
    }
    velmo_engine_sequencer_start(engine);
    return engine;
}

void loadEverything(EngineHandle* engine) {
    const std::uint8_t everyStep[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (std::uint32_t channel = 0; channel < 5; ++channel) {
        velmo_engine_sequencer_set_instrument_pattern(engine, channel, everyStep);
    }
    for (std::uint32_t effect = 0; effect < 10; ++effect) {
        velmo_engine_set_global_effect_enabled(engine, effect, true);
    }
    velmo_engine_set_lfo_enabled(engine, 0, true);
    velmo_engine_add_lfo_route(engine, 0, 0, 0, 0.5f);
}

void renderBlocks(benchmark::State& state, EngineHandle* engine) {
    std::vector<float> out(2 * kFrames);
    for (int warmUp = 0; warmUp < 50; ++warmUp) {
        velmo_engine_render(engine, out.data(), kFrames);
    }
    velmo::bench::BudgetClock clock(static_cast<double>(kFrames) / kRate);
    for (auto _ : state) {
        clock.start();
        velmo_engine_render(engine, out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
        clock.stop();
    }
    clock.report(state);
    velmo_engine_free(engine);
}

void FourLoopsWithTheirEffects(benchmark::State& state) {
    renderBlocks(state, makeLoopEngine());
}
BENCHMARK(FourLoopsWithTheirEffects)->Unit(benchmark::kMicrosecond);

void FullyLoadedEngine(benchmark::State& state) {
    EngineHandle* engine = makeLoopEngine();
    loadEverything(engine);
    renderBlocks(state, engine);
}
BENCHMARK(FullyLoadedEngine)->Unit(benchmark::kMicrosecond);

}  // namespace
