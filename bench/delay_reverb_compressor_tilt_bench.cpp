// Cost per stereo frame of the delay, the two reverbs, the compressor and the tilt filter, at the settings
// the effect slot creates them with and at the heaviest settings: every smoother gliding (targets flipped
// every block), the longest lines, full feedback and wet mix, fourfold oversampling while compressing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "effects/compressor.h"
#include "effects/delay.h"
#include "effects/plate_reverb.h"
#include "effects/spring_reverb.h"
#include "effects/tilt.h"

#include "bench_support.h"

namespace {

using namespace velmo::effects;

using velmo::bench::kBlock;
using velmo::bench::kRate;

using Input = velmo::bench::StereoBlock;

const Input& noise() {
    static const Input input = velmo::bench::stereo_noise(7);
    return input;
}

// Runs blocks of kBlock stereo frames; `between` runs before each block (settings moves for the heavy cases).
template <typename Kernel, typename Between>
void run(benchmark::State& state, Kernel& kernel, Between between) {
    velmo::bench::run_frames(
        state, noise(), [&](float left, float right) { return kernel.process_stereo(left, right); },
        [&](std::uint64_t block) { between(kernel, block); });
}

template <typename Kernel>
void nothing(Kernel&, std::uint64_t) {}

// The same blocks through process_block, in place, as the loop channels run their effects, in calls of
// `piece` frames each.
template <typename Kernel>
void run_blocks(benchmark::State& state, Kernel& kernel, std::size_t piece = kBlock) {
    velmo::bench::run_blocks(state, kernel, noise(), piece);
}

void BM_DelayDefault(benchmark::State& state) {
    velmo::effects::DelayEffect kernel(2, kRate, 120.0f, 0.3f, 0.3f, 8000.0f);
    run(state, kernel, nothing<velmo::effects::DelayEffect>);
}

void BM_DelayHeaviest(benchmark::State& state) {
    velmo::effects::DelayEffect kernel(0, kRate, 40.0f, 0.95f, 1.0f, 20000.0f);
    kernel.set_pingpong(true);
    run(state, kernel, [](velmo::effects::DelayEffect& d, std::uint64_t block) {
        const bool odd = (block & 1) != 0;
        d.set_bpm(odd ? 41.0f : 40.0f);
        d.set_feedback(odd ? 0.9f : 0.95f);
        d.set_mix(odd ? 0.9f : 1.0f);
        d.set_filter_cutoff(odd ? 500.0f : 20000.0f);
    });
}

void BM_PlateReverbDefault(benchmark::State& state) {
    velmo::effects::PlateReverbEffect kernel(kRate, 0.5f, 0.3f, 0.5f);
    run(state, kernel, nothing<velmo::effects::PlateReverbEffect>);
}

void BM_PlateReverbHeaviest(benchmark::State& state) {
    velmo::effects::PlateReverbEffect kernel(kRate, 1.0f, 1.0f, 0.0f);
    kernel.set_predelay(1.0f);
    run(state, kernel, [](velmo::effects::PlateReverbEffect& p, std::uint64_t block) {
        const bool odd = (block & 1) != 0;
        p.set_size(odd ? 0.9f : 1.0f);
        p.set_decay(odd ? 0.9f : 1.0f);
        p.set_damping(odd ? 0.1f : 0.0f);
        p.set_width(odd ? 0.5f : 1.0f);
        p.set_mix(odd ? 0.9f : 1.0f);
        p.set_predelay(odd ? 0.9f : 1.0f);
    });
}

void BM_SpringReverbDefault(benchmark::State& state) {
    velmo::effects::SpringReverbEffect kernel(kRate, 0.5f, 0.3f, 0.5f);
    run(state, kernel, nothing<velmo::effects::SpringReverbEffect>);
}

void BM_SpringReverbHeaviest(benchmark::State& state) {
    velmo::effects::SpringReverbEffect kernel(kRate, 1.0f, 1.0f, 0.0f);
    run(state, kernel, [](velmo::effects::SpringReverbEffect& r, std::uint64_t block) {
        const bool odd = (block & 1) != 0;
        r.set_decay(odd ? 0.9f : 1.0f);
        r.set_mix(odd ? 0.9f : 1.0f);
        r.set_damping(odd ? 0.1f : 0.0f);
    });
}

// Switched off by the mix (the application's way of disabling an effect): compare with the Default cases.
void BM_DelaySwitchedOff(benchmark::State& state) {
    velmo::effects::DelayEffect kernel(2, kRate, 120.0f, 0.3f, 0.0f, 8000.0f);
    run(state, kernel, nothing<velmo::effects::DelayEffect>);
}

void BM_SpringReverbSwitchedOff(benchmark::State& state) {
    velmo::effects::SpringReverbEffect kernel(kRate, 0.5f, 0.0f, 0.5f);
    run(state, kernel, nothing<velmo::effects::SpringReverbEffect>);
}

// Block by block, as the loop channels run them: switched on at the slot's defaults, and switched off.
void BM_DelayDefaultBlocks(benchmark::State& state) {
    velmo::effects::DelayEffect kernel(2, kRate, 120.0f, 0.3f, 0.3f, 8000.0f);
    run_blocks(state, kernel);
}

// In the 64-frame pieces a loop channel hands its effects.
void BM_DelayDefaultLoopChannelPieces(benchmark::State& state) {
    velmo::effects::DelayEffect kernel(2, kRate, 120.0f, 0.3f, 0.3f, 8000.0f);
    run_blocks(state, kernel, 64);
}

void BM_DelaySwitchedOffBlocks(benchmark::State& state) {
    velmo::effects::DelayEffect kernel(2, kRate, 120.0f, 0.3f, 0.0f, 8000.0f);
    run_blocks(state, kernel);
}

void BM_SpringReverbDefaultBlocks(benchmark::State& state) {
    velmo::effects::SpringReverbEffect kernel(kRate, 0.5f, 0.3f, 0.5f);
    run_blocks(state, kernel);
}

void BM_SpringReverbSwitchedOffBlocks(benchmark::State& state) {
    velmo::effects::SpringReverbEffect kernel(kRate, 0.5f, 0.0f, 0.5f);
    run_blocks(state, kernel);
}

void BM_CompressorDefault(benchmark::State& state) {
    velmo::effects::TubeCompressor kernel(kRate, -12.0f, 4.0f, 5.0f, 100.0f, 0.5f);
    run(state, kernel, nothing<velmo::effects::TubeCompressor>);
}

void BM_CompressorHeaviest(benchmark::State& state) {
    velmo::effects::TubeCompressor kernel(kRate, -60.0f, 20.0f, 0.1f, 1000.0f, 1.0f);
    run(state, kernel, [](velmo::effects::TubeCompressor& c, std::uint64_t block) {
        const bool odd = (block & 1) != 0;
        c.set_threshold(odd ? -59.0f : -60.0f);
        c.set_ratio(odd ? 19.0f : 20.0f);
        c.set_attack(odd ? 0.2f : 0.1f);
        c.set_release(odd ? 900.0f : 1000.0f);
        c.set_mix(odd ? 0.9f : 1.0f);
    });
}

void BM_TiltDefault(benchmark::State& state) {
    velmo::effects::TiltFilterEffect kernel(kRate);
    run(state, kernel, nothing<velmo::effects::TiltFilterEffect>);
}

void BM_TiltHeaviest(benchmark::State& state) {
    velmo::effects::TiltFilterEffect kernel(kRate);
    kernel.set_resonance(1.0f);
    run(state, kernel, [](velmo::effects::TiltFilterEffect& t, std::uint64_t block) {
        // Far enough apart that the glide recomputes the coefficients on every sample.
        t.set_cutoff((block & 1) != 0 ? 0.1f : 0.9f);
        t.set_resonance((block & 1) != 0 ? 0.9f : 1.0f);
    });
}

BENCHMARK(BM_DelayDefault);
BENCHMARK(BM_DelayHeaviest);
BENCHMARK(BM_PlateReverbDefault);
BENCHMARK(BM_PlateReverbHeaviest);
BENCHMARK(BM_SpringReverbDefault);
BENCHMARK(BM_SpringReverbHeaviest);
BENCHMARK(BM_DelaySwitchedOff);
BENCHMARK(BM_SpringReverbSwitchedOff);
BENCHMARK(BM_DelayDefaultBlocks);
BENCHMARK(BM_DelayDefaultLoopChannelPieces);
BENCHMARK(BM_DelaySwitchedOffBlocks);
BENCHMARK(BM_SpringReverbDefaultBlocks);
BENCHMARK(BM_SpringReverbSwitchedOffBlocks);
BENCHMARK(BM_CompressorDefault);
BENCHMARK(BM_CompressorHeaviest);
BENCHMARK(BM_TiltDefault);
BENCHMARK(BM_TiltHeaviest);

}  // namespace
