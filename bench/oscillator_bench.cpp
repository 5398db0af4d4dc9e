// Cost of one oscillator sample for each waveform (ns_per_sample), including the additive band-limited
// triangle, whose cost grows with the number of harmonics below Nyquist.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "dsp/envelope.h"
#include "dsp/morph_osc.h"
#include "dsp/oscillator.h"

#include "bench_support.h"

namespace {

using velmo::dsp::Oscillator;
using velmo::dsp::Waveform;

using velmo::bench::kBlock;
using velmo::bench::kRate;
using velmo::bench::set_per_sample_counter;

// Args: waveform, band-limited flag, frequency in Hz, frequency sweep flag.
void BM_Oscillator(benchmark::State& state) {
    Oscillator osc(kRate, static_cast<float>(state.range(2)));
    osc.waveform = static_cast<Waveform>(state.range(0));
    osc.band_limited = state.range(1) != 0;
    const bool sweep = state.range(3) != 0;
    const float base = osc.frequency;
    // Held at full level, so the cost is the waveform's rather than a silent envelope's.
    osc.envelope.configure(velmo::dsp::ADSRConfig(0.001f, 0.001f, 1.0f, 1.0f));
    osc.envelope.strike(0.0);
    double time = 0.0;
    std::size_t frame = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            if (sweep) {
                osc.frequency = base * (1.0f + 0.5f * static_cast<float>(frame % 4410) / 4410.0f);
            }
            benchmark::DoNotOptimize(osc.tick(time));
            time += 1.0 / kRate;
            // Restart every 10 s of audio so the elapsed sample count stays in its exact range.
            if (++frame == 441000) {
                frame = 0;
                time = 0.0;
                osc.envelope.strike(0.0);
            }
        }
    }
    set_per_sample_counter(state);
}

BENCHMARK(BM_Oscillator)
    ->ArgNames({"waveform", "band_limited", "hz", "sweep"})
    ->Args({0, 1, 440, 0})   // sine
    ->Args({0, 1, 440, 1})   // sine, sweeping
    ->Args({1, 0, 440, 0})   // square
    ->Args({1, 1, 440, 0})   // square, band-limited
    ->Args({2, 0, 440, 0})   // saw
    ->Args({2, 1, 440, 0})   // saw, band-limited
    ->Args({3, 0, 440, 0})   // triangle
    ->Args({3, 1, 2000, 0})  // band-limited triangle, 5 harmonics
    ->Args({3, 1, 440, 0})   // band-limited triangle, 25 harmonics
    ->Args({3, 1, 55, 0})    // band-limited triangle, 200 harmonics
    ->Args({3, 1, 55, 1})    // band-limited triangle, sweeping
    ->Args({4, 1, 440, 0})   // ring
    ->Args({5, 1, 440, 0});  // noise

void BM_MorphOsc(benchmark::State& state) {
    velmo::dsp::MorphOsc osc(kRate);
    const float morph = static_cast<float>(state.range(0)) / 10.0f;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            benchmark::DoNotOptimize(osc.tick(180.0f, morph, 81.0f, 50.0f));
        }
    }
    set_per_sample_counter(state);
}

BENCHMARK(BM_MorphOsc)->ArgName("morph_tenths")->Arg(-10)->Arg(0)->Arg(10);

}  // namespace
