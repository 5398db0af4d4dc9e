// Per-sample cost (ns_per_sample) of the bass voice, a six-voice chord, a sampler rack playing a full
// pattern and a dense granulator cloud, each in the state that costs the most in normal use.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "instruments/bass.h"
#include "instruments/granulator.h"
#include "instruments/poly_synth.h"
#include "instruments/sampler.h"

#include "bench_support.h"

namespace {

using namespace velmo::instruments;

using velmo::bench::kBlock;
using velmo::bench::kRate;
using velmo::bench::set_per_sample_counter;

// Arg: preset 0 acid, 1 sub, 2 reese, 3 stab. Retriggered every quarter second so the filter envelope keeps
// sweeping (coefficients recomputed) and the drive stage runs where the preset has overdrive.
void BM_Bass(benchmark::State& state) {
    velmo::instruments::BassSynth synth(
        *velmo::instruments::BassConfig::preset(static_cast<std::uint32_t>(state.range(0))), kRate);
    std::size_t frame = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i, ++frame) {
            const double time = static_cast<double>(frame) / kRate;
            if (frame % 11025 == 0) {
                synth.set_note(static_cast<std::uint8_t>(33 + frame / 11025 % 12));
                synth.trigger_with_velocity(time, 1.0f);
            }
            benchmark::DoNotOptimize(synth.tick(time));
        }
    }
    set_per_sample_counter(state);
}
BENCHMARK(BM_Bass)->ArgName("preset")->DenseRange(0, 3);

// Arg: chord preset 0…4. Six held notes, re-struck every two seconds so every voice always sounds.
void BM_SixVoiceChord(benchmark::State& state) {
    velmo::instruments::PolySynth synth(
        velmo::instruments::PolySynthConfig::preset(static_cast<std::uint32_t>(state.range(0))), kRate);
    std::size_t frame = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i, ++frame) {
            if (frame % 88200 == 0) {
                synth.release_all();
                for (const int note : {48, 55, 60, 64, 67, 71}) {
                    synth.trigger_note(static_cast<std::uint8_t>(note), 0.8f);
                }
            }
            benchmark::DoNotOptimize(synth.tick(static_cast<double>(frame) / kRate));
        }
    }
    set_per_sample_counter(state);
}
BENCHMARK(BM_SixVoiceChord)->ArgName("preset")->DenseRange(0, 4);

// Every step active on its own slot (mono and stereo, 44.1 and 48 kHz material, half a second each), the
// pattern ticked and its hits triggered as the engine does per frame; with 16th notes at 120 BPM about four
// voices overlap.
void BM_SamplerRackPattern(benchmark::State& state) {
    velmo::instruments::SamplerRack rack("sampler-0", kRate, 120.0f);
    for (std::uint32_t slot = 0; slot < velmo::instruments::kSlotCount; ++slot) {
        const std::uint32_t channels = 1 + slot % 2;
        const std::size_t frames = 22050;
        std::vector<float> samples(frames * channels);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<float>((i * 2654435761u) % 2001) / 1000.0f - 1.0f;
        }
        auto buffer = velmo::instruments::SamplerBuffer::from_interleaved(samples, frames, channels,
                                                                          slot % 3 == 0 ? 48000.0f : 44100.0f)
                          .buffer;
        rack.set_buffer(slot, buffer);
        rack.set_step(slot, 1, slot, 0.8f);
    }
    rack.schedule_pattern_start(0.0);
    rack.activate_start_if_due(0.0);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            if (const auto hit = rack.tick_sequencer()) {
                rack.trigger(hit->slot, hit->velocity);
            }
            benchmark::DoNotOptimize(rack.tick());
        }
    }
    set_per_sample_counter(state);
}
BENCHMARK(BM_SamplerRackPattern);

// Arg: drive on (1) or off (0). Density 80 grains per second of 3-second grains: after 0.8 s all 64 slots
// sound and every new grain pushes one into a fading slot; the cloud is re-triggered before it ends.
void BM_DenseGranulatorCloud(benchmark::State& state) {
    std::vector<float> source(4 * 44100);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<float>((i * 2654435761u) % 2001) / 1000.0f - 1.0f;
    }
    velmo::instruments::GranulatorConfig config;
    config.density = 1.0f;
    config.grain_length = 1.0f;
    config.cloud_duration = 1.0f;
    config.spray = 0.5f;
    config.random_timing = 0.3f;
    config.random_amp = 0.5f;
    config.direction = 0.5f;
    config.drive = state.range(0) != 0 ? 0.6f : 0.0f;
    velmo::instruments::Granulator cloud(
        config, velmo::instruments::SampleBuffer::from_mono(source, 44100.0f).buffer, kRate);
    std::size_t frame = 0;
    cloud.trigger_with_velocity(0.0, 1.0f);
    // Fill the 64 slots before measuring.
    for (; frame < 44100; ++frame) {
        cloud.tick(static_cast<double>(frame) / kRate);
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i, ++frame) {
            const double time = static_cast<double>(frame) / kRate;
            if (frame % (6 * 44100) == 0) {
                cloud.trigger_with_velocity(time, 1.0f);
            }
            benchmark::DoNotOptimize(cloud.tick(time));
        }
    }
    state.counters["grains"] = static_cast<double>(cloud.active_grain_count());
    set_per_sample_counter(state);
}
BENCHMARK(BM_DenseGranulatorCloud)->ArgName("drive")->DenseRange(0, 1);

}  // namespace
