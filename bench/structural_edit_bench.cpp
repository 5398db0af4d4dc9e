// What structural edits cost now that they travel as commands: a control thread's call (the edit built and
// posted), a 512-frame block while a round of edits lands in every block, beside the same quiet block; and a
// block with a time-stretched loop declared at 768 kHz beside one at 44.1 kHz. Read the figures as ratios to
// the quiet block measured in the same run.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "velmo_engine.h"

namespace {

constexpr std::uint32_t kFrames = 512;
constexpr float kRate = 44100.0f;

std::vector<float> sine_loop(float rate, std::uint32_t frames) {
    std::vector<float> loop(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        loop[i] = 0.2f * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * static_cast<float>(i) / rate);
    }
    return loop;
}

EngineHandle* make_engine() {
    EngineHandle* engine = velmo_engine_new(kRate);
    const std::vector<float> loop = sine_loop(kRate, 88200);
    velmo_engine_loop_load(engine, 0, loop.data(), 88200, 1, kRate);
    velmo_engine_loop_set_playing(engine, 0, true);
    const std::uint8_t every_other[16] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    for (std::uint32_t channel = 0; channel < 5; ++channel) {
        velmo_engine_sequencer_set_instrument_pattern(engine, channel, every_other);
    }
    velmo_engine_sequencer_start(engine);
    return engine;
}

// One round of the edits a busy screen makes: a step, an LFO route added and removed, a chord, a blend
// position, an instrument swap and the effect order.
void edit_round(EngineHandle* engine, std::uint32_t round) {
    const std::uint32_t channel = round % 5;
    velmo_engine_sequencer_set_instrument_step_with_velocity(engine, channel, round % 16, 1, 0.8f);
    const std::int32_t route = velmo_engine_add_lfo_route(engine, round % 8, 0, 0, 0.2f);
    velmo_engine_remove_lfo_route(engine, round % 8, route);
    velmo_engine_poly_trigger_chord(engine, static_cast<std::uint8_t>(round % 12), 0, round % 7, 0, 0, 3,
                                    0.5f);
    velmo_engine_blend_enable(engine, channel);
    velmo_engine_blend_set_position(engine, channel, 0.3f, 0.6f);
    velmo_engine_set_channel_instrument_type(engine, channel, (round / 5) % 5);
    velmo_engine_move_effect(engine, 7, round % 9);
}

void warm_up(EngineHandle* engine, std::vector<float>& out) {
    for (int block = 0; block < 50; ++block) {
        velmo_engine_render(engine, out.data(), kFrames);
    }
}

// Times 512-frame blocks after a warm-up; `between(round)` runs untimed before each block.
template <typename Between>
void time_blocks(benchmark::State& state, EngineHandle* engine, Between&& between) {
    std::vector<float> out(2 * kFrames);
    warm_up(engine, out);
    std::uint32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        between(round++);
        state.ResumeTiming();
        velmo_engine_render(engine, out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    velmo_engine_free(engine);
}

void BM_QuietBlock(benchmark::State& state) {
    time_blocks(state, make_engine(), [](std::uint32_t) {});
}
BENCHMARK(BM_QuietBlock);

void BM_BlockWhileEditsStreamIn(benchmark::State& state) {
    EngineHandle* engine = make_engine();
    time_blocks(state, engine, [engine](std::uint32_t round) { edit_round(engine, round); });
}
BENCHMARK(BM_BlockWhileEditsStreamIn);

// The control side's cost of one round of edits (eight structural calls), blocks rendered between rounds
// outside the timing so the mailbox never fills.
void BM_EditRoundOnTheControlSide(benchmark::State& state) {
    EngineHandle* engine = make_engine();
    std::vector<float> out(2 * kFrames);
    warm_up(engine, out);
    std::uint32_t round = 0;
    for (auto _ : state) {
        edit_round(engine, round++);
        state.PauseTiming();
        velmo_engine_render(engine, out.data(), kFrames);
        state.ResumeTiming();
    }
    velmo_engine_free(engine);
}
BENCHMARK(BM_EditRoundOnTheControlSide);

// A time-stretched loop whose buffer declares `rate`: the stretcher's search is bounded, so the block costs
// about the same at 768 kHz as at 44.1 kHz.
void BM_StretchedLoopBlock(benchmark::State& state) {
    const auto rate = static_cast<float>(state.range(0));
    EngineHandle* engine = velmo_engine_new(kRate);
    const std::uint32_t frames = static_cast<std::uint32_t>(rate);  // one second of the buffer's time
    const std::vector<float> loop = sine_loop(rate, frames);
    velmo_engine_loop_load(engine, 0, loop.data(), frames, 1, rate);
    velmo_engine_loop_set_source_bpm(engine, 0, 100.0f);
    velmo_engine_loop_set_pitch_mode(engine, 0, 2);  // time-stretch
    velmo_engine_loop_set_playing(engine, 0, true);
    time_blocks(state, engine, [](std::uint32_t) {});
}
BENCHMARK(BM_StretchedLoopBlock)->Arg(44100)->Arg(768000);

}  // namespace
