// The whole engine's 512-frame block through velmo_engine_render, as the audio host calls it, in pairs timed
// within the same iterations so a busy machine slows both sides alike:
// - four loops with the application's four effects each turned on (at the values the application writes
//   for first 0.5, second 0.5, mix 0.25) against the same loops without effects ("ratio_to_none");
// - the same four effects at the neutral settings the application writes for a switched-off effect against
//   no effects ("ratio_to_none", which should stay near 1: a switched-off effect costs nothing);
// - an engine with no loop loaded against the one with four loops and no effects, so an idle engine's own
//   block (global effects, master bus, resting instruments) is seen against real work;
// - four loops as the studio plays them against the four loops without effects: eight-bar clips set up
//   call for call as the studio's audio host sets a clip up (switched-off chains, source tempo, loop
//   window, and a loop started while others play placed at their phase, which lands between samples);
// - the same pair paced as the audio host paces blocks, one every 11.6 ms, so each block starts with the
//   caches as cold as the studio's audio thread finds them. "wake_%" is what the thread's sleep and wake
//   between blocks cost it on its own (its CPU time across the sleep, as a share of the block's 11.6 ms):
//   the least any audio thread paced this way spends on this machine, whatever it renders.
// "budget_%" gives the first side's block as a share of the 11.6 ms a block lasts at 44.1 kHz, "us_block"
// and "us_peer" the two sides' mean block in microseconds.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <numbers>
#include <thread>
#include <vector>

#include "velmo_engine.h"

namespace {

constexpr std::uint32_t kFrames = 512;
constexpr float kRate = 44100.0f;
constexpr std::uint32_t kLoopChannels = 4;

// The application's chain: low-pass, tube saturation, delay, spring reverb.
constexpr std::uint32_t kChain[] = {0, 2, 1, 6};

struct Setting {
    std::uint32_t slot;
    std::uint32_t index;
    float value;
};

// What the application writes for first 0.5, second 0.5, mix 0.25.
constexpr Setting kOn[] = {
    {0, 0, 20.0f + 0.5f * 19980.0f},
    {0, 1, 0.5f * 0.95f},  // low-pass
    {1, 0, 0.5f},
    {1, 2, 0.25f},  // saturation
    {2, 0, 0.5f * 8.0f},
    {2, 1, 0.5f * 0.95f},
    {2, 2, 0.25f},  // delay
    {3, 0, 0.5f},
    {3, 2, 0.5f},
    {3, 1, 0.25f},  // reverb
};
// What it writes for a switched-off effect.
constexpr Setting kNeutral[] = {
    {0, 0, 20000.0f}, {0, 1, 0.0f}, {1, 2, 0.0f}, {2, 2, 0.0f}, {3, 1, 0.0f},
};

enum class Chains { none, on, neutral };

// Interleaved stereo: a tone with a little noise that differs between the sides.
std::vector<float> loopMaterial(std::uint32_t frames, std::uint32_t seed, float pitch) {
    std::vector<float> loop(2 * std::size_t{frames});
    std::uint32_t noise = seed;
    for (std::uint32_t i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const float hiss = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.05f;
        const float tone =
            0.2f * std::sin(2.0f * std::numbers::pi_v<float> * pitch * static_cast<float>(i) / kRate);
        loop[2 * std::size_t{i}] = tone + hiss;
        loop[2 * std::size_t{i} + 1] = tone - hiss;
    }
    return loop;
}

EngineHandle* makeEngine(std::uint32_t loops, Chains chains) {
    EngineHandle* engine = velmo_engine_new(kRate);
    velmo_engine_set_bpm(engine, 120.0f);
    const std::uint32_t frames = 4 * 88200;  // four bars at 120 BPM
    const std::vector<float> loop = loopMaterial(frames, 12345, 220.0f);
    for (std::uint32_t channel = 0; channel < loops; ++channel) {
        velmo_engine_loop_load(engine, channel, loop.data(), frames, 2, kRate);
        if (chains != Chains::none) {
            for (const std::uint32_t effect : kChain) {
                velmo_engine_loop_effect_add(engine, channel, effect);
            }
            const auto apply = [&](const auto& settings) {
                for (const Setting& s : settings) {
                    velmo_engine_loop_effect_set_param(engine, channel, s.slot, s.index, s.value);
                }
            };
            if (chains == Chains::on) {
                apply(kOn);
            } else {
                apply(kNeutral);
            }
        }
        velmo_engine_loop_set_playing(engine, channel, true);
    }
    velmo_engine_sequencer_start(engine);
    return engine;
}

// Where the studio's audio host places a loop started while another plays: the playing loop's position as
// the engine publishes it (a fraction of its buffer), handed back as a fraction; almost never a whole frame.
constexpr float kStudioPhases[kLoopChannels] = {0.0f, 0.37512207f, 0.75030518f, 0.12548828f};

EngineHandle* makeStudioEngine() {
    EngineHandle* engine = velmo_engine_new(kRate);
    velmo_engine_set_bpm(engine, 120.0f);
    for (std::uint32_t channel = 0; channel < kLoopChannels; ++channel) {
        for (const std::uint32_t effect : kChain) {
            velmo_engine_loop_effect_add(engine, channel, effect);
        }
        for (const Setting& s : kNeutral) {
            velmo_engine_loop_effect_set_param(engine, channel, s.slot, s.index, s.value);
        }
    }
    const std::uint32_t frames = 8 * 88200;  // eight bars at 120 BPM
    const std::vector<float> loop = loopMaterial(frames, 777, 330.0f);
    velmo_engine_sequencer_start(engine);
    for (std::uint32_t channel = 0; channel < kLoopChannels; ++channel) {
        velmo_engine_loop_load(engine, channel, loop.data(), frames, 2, kRate);
        velmo_engine_loop_set_source_bpm(engine, channel, 120.0f);
        velmo_engine_loop_set_start(engine, channel, 0.0f);
        velmo_engine_loop_set_end(engine, channel, 1.0f);
        if (channel > 0) {
            velmo_engine_loop_set_position(engine, channel, kStudioPhases[channel]);
        }
        velmo_engine_loop_set_playing(engine, channel, true);
    }
    return engine;
}

// The host clock's nanoseconds per frame at 44.1 kHz, and the host time that the audio host hands over
// before each block (to every engine here alike).
constexpr double kTicksPerFrame = 1e9 / 44100.0;
std::uint64_t studioHostTime = 1'000'000'000;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double timedBlock(EngineHandle* engine, std::vector<float>& out) {
    const auto start = std::chrono::steady_clock::now();
    velmo_engine_set_render_host_time(engine, studioHostTime, kTicksPerFrame);
    studioHostTime += static_cast<std::uint64_t>(kFrames * kTicksPerFrame);
    velmo_engine_render(engine, out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Back to back, or one block a block's time after the other, as the audio host asks for them: then the
// caches have cooled between blocks, as they have in the studio.
enum class Pacing { back_to_back, as_the_host };

// Blocks of `engine` and of `peer` in turn, each warmed up past its glides (and, paced, until its
// switched-off chains rest) first.
void renderPair(benchmark::State& state, EngineHandle* engine, EngineHandle* peer,
                Pacing pacing = Pacing::back_to_back) {
    std::vector<float> out(2 * kFrames);
    const int warmUps = pacing == Pacing::as_the_host ? 3000 : 100;
    for (int warmUp = 0; warmUp < warmUps; ++warmUp) {
        timedBlock(engine, out);
        timedBlock(peer, out);
    }
    const auto blockTime = std::chrono::microseconds(static_cast<int>(kFrames / kRate * 1e6));
    double wakeSeconds = 0.0;
    const auto paced = [&](EngineHandle* handle) {
        if (pacing == Pacing::as_the_host) {
            const double asleep = threadSeconds();
            std::this_thread::sleep_for(blockTime);
            wakeSeconds += threadSeconds() - asleep;
        }
        return timedBlock(handle, out);
    };
    double engineSeconds = 0.0;
    double peerSeconds = 0.0;
    for (auto _ : state) {
        engineSeconds += paced(engine);
        peerSeconds += paced(peer);
    }
    const auto blocks = static_cast<double>(state.iterations());
    if (blocks > 0.0 && peerSeconds > 0.0) {
        state.counters["budget_%"] = engineSeconds / blocks / (kFrames / kRate) * 100.0;
        state.counters["us_block"] = engineSeconds / blocks * 1e6;
        state.counters["us_peer"] = peerSeconds / blocks * 1e6;
        state.counters["ratio_to_peer"] = engineSeconds / peerSeconds;
        if (pacing == Pacing::as_the_host) {
            state.counters["wake_%"] = wakeSeconds / (2.0 * blocks) / (kFrames / kRate) * 100.0;
        }
    }
    velmo_engine_free(engine);
    velmo_engine_free(peer);
}

void FourEffectsOnAgainstNone(benchmark::State& state) {
    renderPair(state, makeEngine(kLoopChannels, Chains::on), makeEngine(kLoopChannels, Chains::none));
}
BENCHMARK(FourEffectsOnAgainstNone)->Unit(benchmark::kMicrosecond);

void NeutralChainsAgainstNone(benchmark::State& state) {
    renderPair(state, makeEngine(kLoopChannels, Chains::neutral), makeEngine(kLoopChannels, Chains::none));
}
BENCHMARK(NeutralChainsAgainstNone)->Unit(benchmark::kMicrosecond);

void IdleEngineAgainstFourLoops(benchmark::State& state) {
    renderPair(state, makeEngine(0, Chains::none), makeEngine(kLoopChannels, Chains::none));
}
BENCHMARK(IdleEngineAgainstFourLoops)->Unit(benchmark::kMicrosecond);

void StudioLoopsAgainstStraightLoops(benchmark::State& state) {
    renderPair(state, makeStudioEngine(), makeEngine(kLoopChannels, Chains::none));
}
BENCHMARK(StudioLoopsAgainstStraightLoops)->Unit(benchmark::kMicrosecond);

void PacedStudioLoopsAgainstPacedStraightLoops(benchmark::State& state) {
    renderPair(state, makeStudioEngine(), makeEngine(kLoopChannels, Chains::none), Pacing::as_the_host);
}
BENCHMARK(PacedStudioLoopsAgainstPacedStraightLoops)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
