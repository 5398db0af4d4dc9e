// Cost of one envelope evaluation (ns_per_sample): the ADSR envelope linear and with curve powers, the curved
// breakpoint envelope, and the curve function alone.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "dsp/envelope.h"
#include "dsp/max_curve.h"

#include "bench_support.h"

namespace {

constexpr double kRate = velmo::bench::kRate;
using velmo::bench::kBlock;
using velmo::bench::set_per_sample_counter;
// Re-strike every half second of audio so every stage (attack, decay, sustain, release) is visited.
constexpr std::size_t kCycle = 22050;

// Arg: 1 = attack and decay curve powers, 0 = linear.
void BM_Envelope(benchmark::State& state) {
    velmo::dsp::Envelope envelope;
    envelope.configure(velmo::dsp::ADSRConfig(0.01f, 0.1f, 0.6f, 0.2f));
    if (state.range(0) != 0) {
        envelope.attack_curve = 0.5f;
        envelope.decay_curve = 3.0f;
    }
    double time = 0.0;
    std::size_t frame = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            if (frame == 0) {
                envelope.strike(time);
            } else if (frame == kCycle / 2) {
                envelope.release_at(time);
            }
            benchmark::DoNotOptimize(envelope.get_amplitude(time));
            time += 1.0 / kRate;
            frame = (frame + 1) % kCycle;
        }
    }
    set_per_sample_counter(state);
}

BENCHMARK(BM_Envelope)->ArgName("curved")->Arg(0)->Arg(1);

void BM_MaxCurveEnvelope(benchmark::State& state) {
    // The tom's shape: a 1 ms curved rise, then a curved fall over 400 ms.
    velmo::dsp::MaxCurveEnvelope envelope({{1.0f, 1.0f, 0.8f}, {0.0f, 400.0f, -0.83f}});
    double time = 0.0;
    std::size_t frame = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            if (frame == 0) {
                envelope.strike(time);
            }
            benchmark::DoNotOptimize(envelope.get_value(time));
            time += 1.0 / kRate;
            frame = (frame + 1) % kCycle;
        }
    }
    set_per_sample_counter(state);
}

BENCHMARK(BM_MaxCurveEnvelope);

void BM_MaxCurveFunction(benchmark::State& state) {
    float position = 0.0f;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            benchmark::DoNotOptimize(velmo::dsp::max_curve(position, -0.83f));
            position += 1.0f / kBlock;
        }
        position = 0.0f;
    }
    set_per_sample_counter(state);
}

BENCHMARK(BM_MaxCurveFunction);

}  // namespace
