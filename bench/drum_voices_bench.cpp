// Per-sample cost (ns_per_sample) of each drum voice while it sounds (retriggered before its hit ends), of
// the step sequencer, and of the engine's five channels over a bar: five sequencers driving kick, snare,
// hi-hat, tom and bass.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "instruments/bass.h"
#include "instruments/fm_snap.h"
#include "instruments/hihat.h"
#include "instruments/kick.h"
#include "instruments/sequencer.h"
#include "instruments/simple_tom.h"
#include "instruments/snare.h"
#include "instruments/tom.h"

#include "bench_support.h"

namespace {

using namespace velmo;
using namespace velmo::instruments;

using velmo::bench::kBlock;
using velmo::bench::kRate;
using velmo::bench::set_per_sample_counter;

// Runs a voice in blocks, retriggering it every `spacing` samples so it always sounds.
template <class Voice>
void run_sounding(benchmark::State& state, Voice& voice, std::size_t spacing) {
    std::size_t frame = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i, ++frame) {
            const double time = static_cast<double>(frame) / kRate;
            if (frame % spacing == 0) {
                voice.trigger_with_velocity(time, 0.9f);
            }
            benchmark::DoNotOptimize(voice.tick(time));
        }
    }
    set_per_sample_counter(state);
}

// Arg: preset 0 tight, 1 punch, 2 loose, 3 dirt.
void BM_Kick(benchmark::State& state) {
    velmo::instruments::KickDrum voice(
        *velmo::instruments::KickConfig::preset(static_cast<std::uint32_t>(state.range(0))), kRate);
    run_sounding(state, voice, 8820);
}
BENCHMARK(BM_Kick)->ArgName("preset")->DenseRange(0, 3);

// Arg: preset 0 tight, 1 loose, 2 hiss, 3 smack.
void BM_Snare(benchmark::State& state) {
    velmo::instruments::SnareDrum voice(
        *velmo::instruments::SnareConfig::preset(static_cast<std::uint32_t>(state.range(0))), kRate);
    run_sounding(state, voice, 8820);
}
BENCHMARK(BM_Snare)->ArgName("preset")->DenseRange(0, 3);

// Arg: preset 0 short, 1 loose, 2 dark, 3 soft.
void BM_HiHat(benchmark::State& state) {
    velmo::instruments::HiHat voice(
        *velmo::instruments::HiHatConfig::preset(static_cast<std::uint32_t>(state.range(0))), kRate);
    run_sounding(state, voice, 6615);
}
BENCHMARK(BM_HiHat)->ArgName("preset")->DenseRange(0, 3);

// Arg: corner preset 0–3 (1 and 3 ring through the membrane resonator).
void BM_Tom2(benchmark::State& state) {
    velmo::instruments::Tom voice(kRate);
    voice.set_config(*velmo::instruments::TomConfig::preset(static_cast<std::uint32_t>(state.range(0))));
    run_sounding(state, voice, 8820);
}
BENCHMARK(BM_Tom2)->ArgName("preset")->DenseRange(0, 3);

void BM_LibraryTom(benchmark::State& state) {
    velmo::instruments::SimpleTom voice(velmo::instruments::SimpleTomConfig::floor_tom(), kRate);
    run_sounding(state, voice, 8820);
}
BENCHMARK(BM_LibraryTom);

void BM_FMSnap(benchmark::State& state) {
    velmo::instruments::FMSnapSynthesizer voice(kRate, 0.001f, 0.1f, 1800.0f, 530.0f, 900.0f);
    std::size_t frame = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i, ++frame) {
            const double time = static_cast<double>(frame) / kRate;
            if (frame % 4410 == 0) {
                voice.start(time);
            }
            benchmark::DoNotOptimize(voice.tick(time));
        }
    }
    set_per_sample_counter(state);
}
BENCHMARK(BM_FMSnap);

void BM_SequencerTick(benchmark::State& state) {
    auto sequencer =
        instruments::Sequencer::from_pattern(std::vector<std::uint8_t>(16, 1), "kick", 120.0f, kRate);
    sequencer.set_swing(0.6f);
    sequencer.start_now();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            benchmark::DoNotOptimize(sequencer.tick_with_settings());
        }
    }
    set_per_sample_counter(state);
}
BENCHMARK(BM_SequencerTick);

// The engine's five instrument channels over a bar at 120 BPM: each sequencer ticks every sample and
// triggers its voice on its steps (a busy pattern: kick on the beats, snare on the backbeats, hi-hat on every
// sixteenth, tom and bass on eighths). ns_per_sample is for all five channels together.
void BM_FiveSequencedVoicesOverABar(benchmark::State& state) {
    using instruments::Sequencer;
    std::vector<Sequencer> sequencers;
    sequencers.push_back(Sequencer::from_pattern(
        std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "kick", 120.0f, kRate));
    sequencers.push_back(Sequencer::from_pattern(
        std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, "snare", 120.0f, kRate));
    sequencers.push_back(Sequencer::from_pattern(std::vector<std::uint8_t>(16, 1), "hihat", 120.0f, kRate));
    sequencers.push_back(Sequencer::from_pattern(
        std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}, "tom", 120.0f, kRate));
    sequencers.push_back(Sequencer::from_pattern(
        std::vector<std::uint8_t>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, "bass", 120.0f, kRate));
    for (Sequencer& sequencer : sequencers) {
        sequencer.start_now();
    }
    velmo::instruments::KickDrum kick_voice(kRate);
    velmo::instruments::SnareDrum snare_voice(kRate);
    velmo::instruments::HiHat hihat_voice(kRate);
    velmo::instruments::Tom tom_voice(kRate);
    velmo::instruments::BassSynth bass_voice(kRate);
    std::vector<dsp::Instrument*> voices = {&kick_voice, &snare_voice, &hihat_voice, &tom_voice, &bass_voice};

    std::size_t frame = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i, ++frame) {
            const double time = static_cast<double>(frame) / kRate;
            float mix = 0.0f;
            for (std::size_t channel = 0; channel < voices.size(); ++channel) {
                if (const auto step = sequencers[channel].tick_with_settings()) {
                    voices[channel]->trigger_with_velocity(time, step->velocity);
                }
                mix += voices[channel]->tick(time);
            }
            benchmark::DoNotOptimize(mix);
        }
    }
    set_per_sample_counter(state);
}
BENCHMARK(BM_FiveSequencedVoicesOverABar);

}  // namespace
