// Time-stretching 30 s of stereo against SoundTouch on the same material, in the same run:
// - the live block path at 1.25 times the source tempo: the engine renders the stretched loop in 512-frame
//   blocks through velmo_engine_render, as the audio thread does, and SoundTouch stretches the same input in
//   memory, both timed within each iteration so a busy machine slows both alike; the counter
//   "speed_to_soundtouch" is SoundTouch's time over the engine's (above 1: the engine is faster);
// - the offline loop render to a 5 % faster tempo (its stretcher through the whole channel, written to a
//   float WAV file) against SoundTouch also writing a float WAV file.

#include <benchmark/benchmark.h>
#include <soundtouch/SoundTouch.h>
#include <numbers>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/wav_writer.h"
#include "velmo_engine.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr std::uint32_t kFrames = 30 * 44100;
constexpr float kSourceBpm = 120.0f;
constexpr float kSessionBpm = 126.0f;
// The stretched length at the session tempo.
constexpr auto kOutputFrames = static_cast<std::uint32_t>(kFrames * (kSourceBpm / kSessionBpm));

// A chord with some noise (interleaved stereo), so both stretchers' searches have real material to compare.
const std::vector<float>& material() {
    static const std::vector<float> interleaved = [] {
        std::vector<float> samples(2 * std::size_t{kFrames});
        std::uint32_t noise = 12345;
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            noise = noise * 1664525u + 1013904223u;
            const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.05;
            const double tone = 0.2 * (std::sin(2.0 * std::numbers::pi * 196.0 * t) +
                                       std::sin(2.0 * std::numbers::pi * 246.9 * t) +
                                       std::sin(2.0 * std::numbers::pi * 293.7 * t));
            samples[2 * std::size_t{i}] = static_cast<float>(tone + hiss);
            samples[2 * std::size_t{i} + 1] = static_cast<float>(tone - hiss);
        }
        return samples;
    }();
    return interleaved;
}

// The live comparison: 30 s of a 100 BPM source played at 125 BPM gives exactly 24 s of output.
constexpr float kLiveSourceBpm = 100.0f;
constexpr float kLiveSessionBpm = 125.0f;
constexpr std::uint32_t kLiveOutputFrames = 1'058'400;
constexpr std::uint32_t kLiveBlock = 512;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// SoundTouch stretching the input as a stream: fed in pieces and drained after each, as a live or file
// pipeline runs it (handed the whole input at once, its output buffer would grow and be copied again piece
// by piece, which is not what it costs in use). Returns the frames it gave back, at most `wanted`.
std::size_t soundtouch_stretch(float tempo, std::uint32_t wanted, std::vector<float>& out) {
    constexpr std::uint32_t kPiece = 4096;
    soundtouch::SoundTouch stretcher;
    stretcher.setSampleRate(static_cast<unsigned>(kRate));
    stretcher.setChannels(2);
    stretcher.setTempo(tempo);
    std::size_t received = 0;
    const auto drain = [&] {
        while (received < wanted) {
            const auto room = static_cast<unsigned>(std::min<std::size_t>(wanted - received, 8192));
            const unsigned got = stretcher.receiveSamples(out.data() + 2 * received, room);
            if (got == 0) {
                break;
            }
            received += got;
        }
    };
    for (std::uint32_t fed = 0; fed < kFrames; fed += kPiece) {
        stretcher.putSamples(material().data() + 2 * std::size_t{fed}, std::min(kPiece, kFrames - fed));
        drain();
    }
    stretcher.flush();
    drain();
    return received;
}

// An engine whose loop channel 0 holds the material at the source tempo, time-stretched to the session's.
EngineHandle* stretching_engine(float source_bpm, float session_bpm) {
    EngineHandle* engine = velmo_engine_new(kRate);
    velmo_engine_loop_load(engine, 0, material().data(), kFrames, 2, kRate);
    velmo_engine_loop_set_source_bpm(engine, 0, source_bpm);
    velmo_engine_loop_set_pitch_mode(engine, 0, 2);  // time-stretch
    velmo_engine_set_bpm(engine, session_bpm);
    return engine;
}

void LiveStretchAgainstSoundTouch(benchmark::State& state) {
    EngineHandle* engine = stretching_engine(kLiveSourceBpm, kLiveSessionBpm);
    velmo_engine_loop_set_playing(engine, 0, true);
    std::vector<float> block(2 * std::size_t{kLiveBlock});
    std::vector<float> peer(2 * std::size_t{kLiveOutputFrames} + 2 * 8192);
    double engine_seconds = 0.0;
    double peer_seconds = 0.0;
    for (auto _ : state) {
        velmo_engine_loop_restart(engine, 0);
        auto start = std::chrono::steady_clock::now();
        for (std::uint32_t done = 0; done < kLiveOutputFrames; done += kLiveBlock) {
            velmo_engine_render(engine, block.data(), std::min(kLiveBlock, kLiveOutputFrames - done));
            benchmark::DoNotOptimize(block.data());
        }
        engine_seconds += seconds_since(start);
        start = std::chrono::steady_clock::now();
        const std::size_t received =
            soundtouch_stretch(kLiveSessionBpm / kLiveSourceBpm, kLiveOutputFrames, peer);
        peer_seconds += seconds_since(start);
        if (received < kLiveOutputFrames) {
            state.SkipWithError("SoundTouch gave back too little");
            break;
        }
        benchmark::DoNotOptimize(peer.data());
    }
    velmo_engine_free(engine);
    const double output_seconds = static_cast<double>(kLiveOutputFrames) / kRate;
    const auto runs = static_cast<double>(state.iterations());
    if (engine_seconds > 0.0 && peer_seconds > 0.0) {
        state.counters["speed_to_soundtouch"] = peer_seconds / engine_seconds;
        state.counters["engine_x_realtime"] = output_seconds * runs / engine_seconds;
        state.counters["soundtouch_x_realtime"] = output_seconds * runs / peer_seconds;
    }
}
BENCHMARK(LiveStretchAgainstSoundTouch)->Unit(benchmark::kMillisecond);

std::string output_path(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

void EngineLoopRenderToWav(benchmark::State& state) {
    EngineHandle* engine = stretching_engine(kSourceBpm, kSessionBpm);
    const std::string path = output_path("velmo_time_stretch_bench_engine.wav");
    for (auto _ : state) {
        if (!velmo_engine_loop_render_to_wav(engine, 0, kOutputFrames, 0, path.c_str())) {
            state.SkipWithError("the loop render failed");
            break;
        }
    }
    velmo_engine_free(engine);
    std::filesystem::remove(path);
}
BENCHMARK(EngineLoopRenderToWav)->Unit(benchmark::kMillisecond);

void SoundTouchPeer(benchmark::State& state) {
    const std::string path = output_path("velmo_time_stretch_bench_peer.wav");
    std::vector<float> out(2 * std::size_t{kOutputFrames} + 2 * 8192);
    for (auto _ : state) {
        const std::size_t received = soundtouch_stretch(kSessionBpm / kSourceBpm, kOutputFrames, out);
        // The engine's own writer, so both sides pay for the same file.
        velmo::engine::WavWriter file;
        if (file.create(path, 2, static_cast<std::uint32_t>(kRate),
                        velmo::engine::WavSampleFormat::float32) ||
            file.write(out.data(), 2 * received) || file.finish()) {
            state.SkipWithError("the peer's file could not be written");
            break;
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(SoundTouchPeer)->Unit(benchmark::kMillisecond);

}  // namespace
