// One stem of 8 bars at 120 BPM (16 s) with all four effects enabled, rendered through a private engine from
// a two-bar stereo loop, as a multiple of real time ("x_realtime"). The render runs twice the stem's length
// (warm-up and kept pass), and includes reading the loop file and writing the stem.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/WavWriter.h"
#include "render/VelmoTrackRenderer.h"

using namespace velmo::model;
using namespace velmo::render;

namespace {

void BM_RenderEightBarStemWithAllEffects(benchmark::State& state) {
    QTemporaryDir root;
    const QByteArray previousTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", root.path().toLocal8Bit());

    // Two bars at 120 BPM: a chord and a little noise, so every effect has something to work on.
    constexpr int kFrames = 176'400;
    std::vector<float> interleaved(2 * kFrames);
    std::uint32_t noise = 12345;
    for (int frame = 0; frame < kFrames; ++frame) {
        const double t = frame / 44'100.0;
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<double>(noise >> 8) / 16'777'216.0 - 0.5) * 0.05;
        const double chord = 0.15 * (std::sin(2.0 * std::numbers::pi * 110.0 * t) +
                                     std::sin(2.0 * std::numbers::pi * 164.8 * t) +
                                     std::sin(2.0 * std::numbers::pi * 261.6 * t));
        interleaved[2 * frame] = static_cast<float>(chord + hiss);
        interleaved[2 * frame + 1] = static_cast<float>(chord - hiss);
    }
    const QString path = root.path() + QStringLiteral("/loop.wav");
    auto file =
        velmo::platform::WavWriter::toFile(path, {2, 44'100, velmo::platform::WavSampleFormat::float32});
    if (!file || !file->write(interleaved.data(), kFrames) || file->finish()) {
        state.SkipWithError("cannot write the loop");
        return;
    }

    TrackRenderSnapshot snapshot;
    snapshot.track = TrackID::melody;
    snapshot.clip = Clip::make(QUrl::fromLocalFile(path), 120.0,
                               MusicContext{120.0, MusicalKey::c, MusicalScale::minor, 2, 4});
    snapshot.gain = 0.8;
    snapshot.effects = {
        ChannelEffect{EffectKind::lowPass, true, 0.4, 0.3, 0.25},
        ChannelEffect{EffectKind::saturation, true, 0.5, 0.5, 0.5},
        ChannelEffect{EffectKind::delay, true, 0.375, 0.4, 0.3},
        ChannelEffect{EffectKind::reverb, true, 0.6, 0.5, 0.3},
    };
    snapshot.music = MusicContext{120.0, MusicalKey::c, MusicalScale::minor, 8, 4};

    const VelmoTrackRenderer renderer;
    for (auto _ : state) {
        const auto stem = renderer.render(snapshot);
        if (!stem) {
            state.SkipWithError("render failed");
            break;
        }
        state.PauseTiming();
        removeStem(*stem);
        state.ResumeTiming();
    }
    state.counters["x_realtime"] = benchmark::Counter(16.0, benchmark::Counter::kIsIterationInvariantRate);
    qputenv("TMPDIR", previousTemp);
}
BENCHMARK(BM_RenderEightBarStemWithAllEffects)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
