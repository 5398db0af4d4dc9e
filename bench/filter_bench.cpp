// Cost of one filtered sample for each filter (ns_per_sample), steady and while retuned every sample (as
// owners do while a parameter glides).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/membrane_resonator.h"
#include "dsp/state_variable.h"
#include "dsp/state_variable_tpt.h"

#include "bench_support.h"

namespace {

using velmo::bench::kBlock;
using velmo::bench::kRate;
using velmo::bench::set_per_sample_counter;

// Fills one block with noise from a fixed seed, so each benchmark here filters the same samples
// and their timings compare like with like.
std::vector<float> input_block() {
    std::vector<float> block(kBlock);
    std::uint32_t state = 12345;
    for (auto& sample : block) {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; a signed type
        // would overflow with undefined behaviour.
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly. Dividing by 2^23 and
        // subtracting 1 maps them to [-1, 1): 12582912 gives 1.5 - 1 = 0.5.
        sample = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
    return block;
}

// Runs `step(x, i)` over a block of noise per iteration.
template <typename Step>
void run(benchmark::State& state, Step step) {
    // Built before the timed loop, so generating the noise is not part of the measured cost.
    const auto input = input_block();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            // Consuming each result keeps the compiler from discarding the filter work. The
            // filters are captured by reference, so their state carries on from one block to the
            // next.
            benchmark::DoNotOptimize(step(input[i], i));
        }
    }
    set_per_sample_counter(state);
}

// Arg: 1 = retune every sample (a glide of 0.5 Hz per sample).
float glide(std::size_t i) {
    // The index is the position within the block, so the glide starts again from 800 Hz with each
    // block; sample 100 gets 850 Hz.
    return 800.0f + 0.5f * static_cast<float>(i);
}

void BM_BiquadBandpass(benchmark::State& state) {
    velmo::dsp::BiquadBandpass filter(kRate);
    // Sets the tuning that the steady case keeps for the whole run.
    filter.calculate_coefficients(800.0f, 4.0f, 1.0f);
    const bool retune = state.range(0) != 0;
    run(state, [&](float x, std::size_t i) {
        if (retune) {
            filter.calculate_coefficients(glide(i), 4.0f, 1.0f);
        }
        return filter.process(x);
    });
}

void BM_BiquadHighpass(benchmark::State& state) {
    velmo::dsp::BiquadHighpass filter(kRate);
    filter.calculate_coefficients(800.0f, 0.7f);
    const bool retune = state.range(0) != 0;
    run(state, [&](float x, std::size_t i) {
        if (retune) {
            filter.calculate_coefficients(glide(i), 0.7f);
        }
        return filter.process(x);
    });
}

void BM_MembraneResonator(benchmark::State& state) {
    velmo::dsp::MembraneResonator resonator(kRate);
    const bool retune = state.range(0) != 0;
    run(state, [&](float x, std::size_t i) {
        if (retune) {
            // Updating unchanged modes is the common case: the owner calls it every sample.
            resonator.update_coefficients();
        }
        (void)i;
        // Scales the noise down to within ±0.01 before it drives the resonator.
        return resonator.process(x * 0.01f);
    });
}

void BM_StateVariableFilter(benchmark::State& state) {
    velmo::dsp::StateVariableFilter filter(kRate, 800.0f, 2.0f);
    const bool retune = state.range(0) != 0;
    run(state, [&](float x, std::size_t i) {
        if (retune) {
            filter.set_cutoff_freq(glide(i));
        }
        return filter.process(x).band;
    });
}

// Uses the same filter template, settings and glide as BM_StateVariableFilterTpt; only the
// clamping policy differs, so comparing the two shows what that choice costs.
void BM_ResonantLowpassFilter(benchmark::State& state) {
    velmo::dsp::StateVariableFilterTpt<velmo::dsp::KnobRangeClamping> filter(kRate, 800.0f, 2.0f);
    const bool retune = state.range(0) != 0;
    run(state, [&](float x, std::size_t i) {
        if (retune) {
            filter.set_params(glide(i), 2.0f);
        }
        return filter.process(x);
    });
}

void BM_StateVariableFilterTpt(benchmark::State& state) {
    velmo::dsp::StateVariableFilterTpt<velmo::dsp::NyquistClamping> filter(kRate, 800.0f, 2.0f);
    const bool retune = state.range(0) != 0;
    run(state, [&](float x, std::size_t i) {
        if (retune) {
            filter.set_params(glide(i), 2.0f);
        }
        return filter.process(x);
    });
}

BENCHMARK(BM_BiquadBandpass)->ArgName("retune")->Arg(0)->Arg(1);
BENCHMARK(BM_BiquadHighpass)->ArgName("retune")->Arg(0)->Arg(1);
// Labelled "update" rather than "retune" because argument 1 adds the update call without changing
// any mode.
BENCHMARK(BM_MembraneResonator)->ArgName("update")->Arg(0)->Arg(1);
BENCHMARK(BM_StateVariableFilter)->ArgName("retune")->Arg(0)->Arg(1);
BENCHMARK(BM_ResonantLowpassFilter)->ArgName("retune")->Arg(0)->Arg(1);
BENCHMARK(BM_StateVariableFilterTpt)->ArgName("retune")->Arg(0)->Arg(1);

}  // namespace
