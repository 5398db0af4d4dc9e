// Costs of the loop mixer on the render thread: a 512-frame block of four playing loop channels with the
// application's four effects each, in fixed-speed and in time-stretched play; the worst block, when all four
// stretchers synthesise a grain in the same block; and the command queue and snapshot costs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "bench_support.h"
#include "mixer/loop_mixer.h"
#include "mixer/stereo_buffer.h"

namespace {

using velmo::mixer::Mixer;
using velmo::mixer::MixerControl;
using velmo::mixer::StereoSampleBuffer;

constexpr float kRate = 44100.0f;
constexpr std::size_t kBlock = 512;

// A few seconds of a chord with some noise, so the stretcher's search has real material to compare.
StereoSampleBuffer loop_material(double root, std::size_t frames) {
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.05;
        const double tone = 0.2 * (std::sin(2.0 * std::numbers::pi * root * t) +
                                   std::sin(2.0 * std::numbers::pi * root * 1.25 * t) +
                                   std::sin(2.0 * std::numbers::pi * root * 1.5 * t));
        left[i] = static_cast<float>(tone + hiss);
        right[i] = static_cast<float>(tone - hiss);
    }
    auto result = StereoSampleBuffer::from_channels(std::move(left), std::move(right), kRate);
    result.buffer->set_source_bpm(120.0f);
    return std::move(*result.buffer);
}

// Four channels with low-pass, tube saturation, delay and spring reverb, all playing in one pitch mode, at a
// session tempo that makes time-stretching work.
std::unique_ptr<Mixer> busy_mixer(std::uint8_t pitch_mode, bool with_effects = true) {
    auto mixer = std::make_unique<Mixer>(kRate);
    MixerControl control = mixer->control();
    const double roots[] = {110.0, 146.8, 196.0, 261.6};
    for (std::uint64_t channel = 0; channel < 4; ++channel) {
        control.load(channel, loop_material(roots[channel], 4 * 88200));
        control.set_pitch_mode(channel, pitch_mode);
        control.set_playing(channel, true);
        if (!with_effects) {
            continue;
        }
        for (std::uint32_t id : {0u, 2u, 1u, 6u}) {
            control.effect_add(channel, id);
        }
        // As the application sets enabled effects.
        control.effect_set_param(channel, 0, 0, 20.0f + 0.5f * 19980.0f);
        control.effect_set_param(channel, 0, 1, 0.5f * 0.95f);
        control.effect_set_param(channel, 1, 0, 0.5f);
        control.effect_set_param(channel, 1, 2, 0.25f);
        control.effect_set_param(channel, 2, 0, 4.0f);
        control.effect_set_param(channel, 2, 1, 0.5f * 0.95f);
        control.effect_set_param(channel, 2, 2, 0.25f);
        control.effect_set_param(channel, 3, 0, 0.5f);
        control.effect_set_param(channel, 3, 2, 0.5f);
        control.effect_set_param(channel, 3, 1, 0.25f);
    }
    control.set_bpm(104.0f);
    control.transport_start();
    mixer->apply_pending_commands();
    mixer->apply_pending_commands();
    return mixer;
}

// As the engine's block render drives the mixer: frames staged in blocks of kBlockFrames, each block's
// effects run once it is staged.
float render_block(Mixer& mixer, std::size_t frames) {
    mixer.apply_pending_commands();
    mixer.publish_state();
    std::array<velmo::dsp::StereoFrame, velmo::mixer::kBlockFrames> staged{};
    float sum = 0.0f;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t block = std::min(frames - done, velmo::mixer::kBlockFrames);
        mixer.stage_run(0, block, kRate);
        mixer.finish_block(block, staged.data());
        for (std::size_t i = 0; i < block; ++i) {
            sum += staged[i].left + staged[i].right;
        }
        done += block;
    }
    mixer.publish_state();
    return sum;
}

// 512 frames at 44.1 kHz: 11.61 ms of audio.
constexpr double kBlockSeconds = static_cast<double>(kBlock) / kRate;
using velmo::bench::BudgetClock;

void BM_BlockFourChannelsFourEffects(benchmark::State& state) {
    auto mixer = busy_mixer(static_cast<std::uint8_t>(state.range(0)), state.range(1) != 0);
    for (int i = 0; i < 20; ++i) {
        render_block(*mixer, kBlock);
    }
    BudgetClock clock(kBlockSeconds);
    for (auto _ : state) {
        clock.start();
        benchmark::DoNotOptimize(render_block(*mixer, kBlock));
        clock.stop();
    }
    clock.report(state);
}
// effects:0 is the mixer alone, for comparison.
BENCHMARK(BM_BlockFourChannelsFourEffects)
    ->ArgsProduct({{0, 2}, {1, 0}})
    ->ArgNames({"pitch_mode", "effects"})
    ->Unit(benchmark::kMicrosecond);

// Every channel started together, so their 882-frame grains fall on the same frame: each measured block is
// one that contains all four syntheses (with their similarity searches).
void BM_WorstStretchBlock(benchmark::State& state) {
    auto mixer = busy_mixer(2);
    // First grain (no search) at frame 0; the next grains, all searched, at every multiple of 882.
    render_block(*mixer, 882 - 100);
    double worst = 0.0;
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(render_block(*mixer, kBlock));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        total += seconds;
        // Up to 100 frames before the next synthesis, outside the measurement.
        render_block(*mixer, 882 - kBlock);
    }
    state.counters["worst_us"] = worst * 1e6;
    if (state.iterations() > 0) {
        state.counters["budget_%"] = total / static_cast<double>(state.iterations()) / kBlockSeconds * 100.0;
    }
    state.counters["worst_budget_%"] = worst / kBlockSeconds * 100.0;
}
BENCHMARK(BM_WorstStretchBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PostCommand(benchmark::State& state) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    std::size_t waiting = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(control.set_gain(0, 0.5f));
        if (++waiting == 4000) {
            state.PauseTiming();
            while (control.has_pending_commands()) {
                mixer.apply_pending_commands();
            }
            waiting = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_PostCommand);

void BM_PickUpSixtyFour(benchmark::State& state) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 64; ++i) {
            control.set_gain(0, 0.5f);
        }
        state.ResumeTiming();
        mixer.apply_pending_commands();
    }
}
BENCHMARK(BM_PickUpSixtyFour);

// What every frame pays when nothing waits.
void BM_PickUpIdle(benchmark::State& state) {
    Mixer mixer(kRate);
    for (auto _ : state) {
        mixer.apply_pending_commands();
    }
}
BENCHMARK(BM_PickUpIdle);

void BM_PublishSnapshot(benchmark::State& state) {
    auto mixer = busy_mixer(0);
    for (auto _ : state) {
        mixer->publish_state();
    }
}
BENCHMARK(BM_PublishSnapshot);

void BM_SnapshotRead(benchmark::State& state) {
    Mixer mixer(kRate);
    MixerControl control = mixer.control();
    mixer.publish_state();
    for (auto _ : state) {
        benchmark::DoNotOptimize(control.position(2));
    }
}
BENCHMARK(BM_SnapshotRead);

}  // namespace
