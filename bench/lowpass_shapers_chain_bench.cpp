// Cost per stereo frame of the low-pass (also block by block, as the loop channels run it), the two
// waveshapers, the tube saturation and the soft limiter, at the settings the effect slot creates them with
// and at their heaviest (every smoother gliding because its target flips every block, full resonance, full
// drive, full wet mix, fourfold oversampling); then the application's loop-channel chain (low-pass, tube
// saturation, delay, spring reverb) through the effect slot, and the default mixer graph with that chain on
// one track.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "effects/feedback_waveshaper.h"
#include "effects/lowpass.h"
#include "effects/saturation.h"
#include "effects/soft_limiter.h"
#include "effects/waveshaper.h"
#include "mixer/effect_chain.h"
#include "mixer/graph.h"

#include "bench_support.h"

namespace {

using namespace velmo::effects;
using velmo::dsp::StereoFrame;

using velmo::bench::kBlock;
using velmo::bench::kRate;
using velmo::bench::report_frames;

using Input = velmo::bench::StereoBlock;

const Input& noise() {
    static const Input input = velmo::bench::stereo_noise(11);
    return input;
}

// Runs blocks of kBlock stereo frames through `frame`; `between` runs before each block.
template <typename Frame, typename Between>
void run(benchmark::State& state, Frame frame, Between between) {
    velmo::bench::run_frames(state, noise(), frame, between);
}

void nothing(std::uint64_t) {}

void BM_LowpassDefault(benchmark::State& state) {
    velmo::effects::LowpassFilterEffect lowpass(kRate, 20000.0f, 0.0f);
    run(
        state, [&](float l, float r) { return lowpass.process_stereo(l, r); }, nothing);
}
BENCHMARK(BM_LowpassDefault);

void BM_LowpassHeaviest(benchmark::State& state) {
    velmo::effects::LowpassFilterEffect lowpass(kRate, 800.0f, 0.95f);
    run(
        state, [&](float l, float r) { return lowpass.process_stereo(l, r); },
        [&](std::uint64_t block) {
            lowpass.set_cutoff_freq(block % 2 == 0 ? 300.0f : 3000.0f);
            lowpass.set_resonance(block % 2 == 0 ? 0.95f : 0.6f);
        });
}
BENCHMARK(BM_LowpassHeaviest);

// Block by block in place, as the loop channels run it, with the settings held (the steady path): cutoff in
// Hz and resonance in hundredths. 2000/0 is the engine benchmark's loop chain, 8000/28 the stem render's.
void BM_LowpassBlocks(benchmark::State& state) {
    velmo::effects::LowpassFilterEffect lowpass(kRate, static_cast<float>(state.range(0)),
                                                static_cast<float>(state.range(1)) / 100.0f);
    velmo::bench::run_blocks(state, lowpass, noise());
}
BENCHMARK(BM_LowpassBlocks)
    ->ArgNames({"cutoff", "resonance"})
    ->Args({2000, 0})
    ->Args({8000, 28})
    ->Args({800, 95});

void BM_WaveshaperDefault(benchmark::State& state) {
    auto slot = velmo::mixer::ChannelEffect::from_id(7, kRate, 120.0f);
    run(
        state, [&](float l, float r) { return slot->process_stereo(l, r); }, nothing);
}
BENCHMARK(BM_WaveshaperDefault);

void BM_WaveshaperHeaviest(benchmark::State& state) {
    velmo::effects::Waveshaper left(10.0f, 1.0f);
    velmo::effects::Waveshaper right(10.0f, 1.0f);
    run(
        state,
        [&](float l, float r) {
            return StereoFrame{left.process_sample(l), right.process_sample(r)};
        },
        nothing);
}
BENCHMARK(BM_WaveshaperHeaviest);

void BM_FeedbackWaveshaperDefault(benchmark::State& state) {
    auto slot = velmo::mixer::ChannelEffect::from_id(8, kRate, 120.0f);
    run(
        state, [&](float l, float r) { return slot->process_stereo(l, r); }, nothing);
}
BENCHMARK(BM_FeedbackWaveshaperDefault);

void BM_FeedbackWaveshaperHeaviest(benchmark::State& state) {
    velmo::effects::FeedbackWaveshaper left(kRate, 100.0f, 0.98f, 5000.0f, 1.0f);
    velmo::effects::FeedbackWaveshaper right(kRate, 100.0f, 0.98f, 5000.0f, 1.0f);
    run(
        state,
        [&](float l, float r) {
            return StereoFrame{left.process_sample(l), right.process_sample(r)};
        },
        [&](std::uint64_t block) {
            const float cutoff = block % 2 == 0 ? 800.0f : 8000.0f;
            left.set_filter_cutoff(cutoff);
            right.set_filter_cutoff(cutoff);
        });
}
BENCHMARK(BM_FeedbackWaveshaperHeaviest);

void BM_TubeSaturationDefault(benchmark::State& state) {
    velmo::effects::TubeSaturation saturation(kRate, 0.3f, 0.4f, 0.5f);
    run(
        state, [&](float l, float r) { return saturation.process_stereo(l, r); }, nothing);
}
BENCHMARK(BM_TubeSaturationDefault);

void BM_TubeSaturationHeaviest(benchmark::State& state) {
    velmo::effects::TubeSaturation saturation(kRate, 1.0f, 1.0f, 1.0f);
    run(
        state, [&](float l, float r) { return saturation.process_stereo(l, r); },
        [&](std::uint64_t block) {
            const float value = block % 2 == 0 ? 1.0f : 0.6f;
            saturation.set_drive(value);
            saturation.set_warmth(value);
            saturation.set_mix(value);
        });
}
BENCHMARK(BM_TubeSaturationHeaviest);

// Block by block, as the loop channels run it: at the slot's defaults, and switched off.
void BM_TubeSaturationDefaultBlocks(benchmark::State& state) {
    velmo::effects::TubeSaturation saturation(kRate, 0.3f, 0.4f, 0.5f);
    velmo::bench::run_blocks(state, saturation, noise());
}
BENCHMARK(BM_TubeSaturationDefaultBlocks);

void BM_TubeSaturationSwitchedOffBlocks(benchmark::State& state) {
    velmo::effects::TubeSaturation saturation(kRate, 0.3f, 0.4f, 0.0f);
    velmo::bench::run_blocks(state, saturation, noise());
}
BENCHMARK(BM_TubeSaturationSwitchedOffBlocks);

void BM_SoftLimiter(benchmark::State& state) {
    velmo::effects::SoftLimiter soft_limiter(0.5f);
    run(
        state, [&](float l, float r) { return soft_limiter.process_stereo(4.0f * l, 4.0f * r); }, nothing);
}
BENCHMARK(BM_SoftLimiter);

// Low-pass, tube saturation, delay, spring reverb: what the application installs on every loop channel.
velmo::mixer::EffectChain application_chain() {
    velmo::mixer::EffectChain chain;
    for (std::uint32_t id : {0u, 2u, 1u, 6u}) {
        chain.add(id, kRate, 120.0f);
    }
    return chain;
}

void BM_ApplicationChainDefault(benchmark::State& state) {
    velmo::mixer::EffectChain chain = application_chain();
    run(
        state, [&](float l, float r) { return chain.process_stereo(l, r); }, nothing);
}
BENCHMARK(BM_ApplicationChainDefault);

void BM_ApplicationChainHeaviest(benchmark::State& state) {
    velmo::mixer::EffectChain chain = application_chain();
    chain.set_param(0, 1, 0.95f);
    chain.set_param(2, 1, 0.95f);
    chain.set_param(2, 2, 1.0f);
    chain.set_param(2, 4, 1.0f);
    chain.set_param(3, 0, 1.0f);
    chain.set_param(3, 1, 1.0f);
    run(
        state, [&](float l, float r) { return chain.process_stereo(l, r); },
        [&](std::uint64_t block) {
            const bool even = block % 2 == 0;
            chain.set_param(0, 0, even ? 400.0f : 4000.0f);
            chain.set_param(1, 0, even ? 1.0f : 0.5f);
            chain.set_param(2, 3, even ? 2000.0f : 12000.0f);
            chain.set_param(3, 2, even ? 0.2f : 0.8f);
        });
}
BENCHMARK(BM_ApplicationChainHeaviest);

// The default graph: four tracks, the application's chain on "Loops", sources 0…4 playing.
void BM_MixerGraphDefaultLayout(benchmark::State& state) {
    velmo::mixer::MixerGraph mixer = velmo::mixer::MixerGraph::with_default_layout(kRate, 120.0f);
    for (std::uint32_t id : {0u, 2u, 1u, 6u}) {
        mixer.effect_add(3, id);
    }
    const Input& in = noise();
    for (auto _ : state) {
        mixer.begin_block();
        float sum = 0.0f;
        for (std::size_t i = 0; i < kBlock; ++i) {
            std::array<StereoFrame, velmo::mixer::kSourceCount> sources{};
            for (std::size_t s = 0; s < 5; ++s) {
                sources[s] = {in.left[i], in.right[i]};
            }
            const StereoFrame y = mixer.mix_sources(sources);
            sum += y.left + y.right;
        }
        mixer.end_block();
        benchmark::DoNotOptimize(sum);
    }
    report_frames(state);
}
BENCHMARK(BM_MixerGraphDefaultLayout);

}  // namespace
