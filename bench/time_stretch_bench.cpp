// Time-stretching 30 s of stereo to a 5 % faster tempo: the engine's offline loop render (its stretcher
// through the whole channel, written to a float WAV file) against SoundTouch on the same material, also
// written to a float WAV file. Report the engine's time as a ratio to SoundTouch's from the same run.

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <soundtouch/SoundTouch.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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
            const double tone = 0.2 * (std::sin(2.0 * M_PI * 196.0 * t) + std::sin(2.0 * M_PI * 246.9 * t) +
                                       std::sin(2.0 * M_PI * 293.7 * t));
            samples[2 * std::size_t{i}] = static_cast<float>(tone + hiss);
            samples[2 * std::size_t{i} + 1] = static_cast<float>(tone - hiss);
        }
        return samples;
    }();
    return interleaved;
}

std::string output_path(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

void EngineLoopRenderToWav(benchmark::State& state) {
    EngineHandle* engine = velmo_engine_new(kRate);
    velmo_engine_loop_load(engine, 0, material().data(), kFrames, 2, kRate);
    velmo_engine_loop_set_source_bpm(engine, 0, kSourceBpm);
    velmo_engine_loop_set_pitch_mode(engine, 0, 2);  // time-stretch
    velmo_engine_set_bpm(engine, kSessionBpm);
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
        soundtouch::SoundTouch stretcher;
        stretcher.setSampleRate(static_cast<unsigned>(kRate));
        stretcher.setChannels(2);
        stretcher.setTempo(kSessionBpm / kSourceBpm);
        stretcher.putSamples(material().data(), kFrames);
        stretcher.flush();
        std::size_t received = 0;
        while (received < kOutputFrames) {
            const unsigned got = stretcher.receiveSamples(out.data() + 2 * received, 8192);
            if (got == 0) {
                break;
            }
            received += got;
        }
        SF_INFO info{};
        info.samplerate = static_cast<int>(kRate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        sf_writef_float(file, out.data(),
                        static_cast<sf_count_t>(std::min<std::size_t>(received, kOutputFrames)));
        sf_close(file);
    }
    std::filesystem::remove(path);
}
BENCHMARK(SoundTouchPeer)->Unit(benchmark::kMillisecond);

}  // namespace
