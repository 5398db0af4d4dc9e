// The GUI thread's share of the studio page at the 30 Hz presentation tick, with four clips playing and their
// waveforms on screen: one tick of the controller (its polls and the playheads it publishes) and the paints
// that tick causes, as the process's CPU time. Each iteration also times the same tick on the same page with
// its transport stopped, on an engine of its own: what the playheads add is the ratio of the two, from the
// same run. The counters also say how many widgets each playing tick repainted. The audio rendered between
// ticks is not timed.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QUuid>

#include <ctime>
#include <memory>

#include "model/RawValueEnum.h"
#include "support/playback/PlaybackHarness.h"
#include "support/screens/PaintCounter.h"
#include "views/studio/StudioChannelCard.h"
#include "views/studio/StudioMixerView.h"
#include "views/track/WaveformStrip.h"

namespace {

using velmo::model::TrackID;

// A thirtieth of a second at the harness's 44.1 kHz.
constexpr std::size_t kFramesPerTick = 1470;

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The studio page at a desktop size with a different 8-bar clip on each track, every waveform loaded, playing
// or not.
struct StudioPage {
    explicit StudioPage(bool playing) {
        for (const TrackID track : velmo::model::allCases<TrackID>()) {
            velmo::model::MusicContext context;
            context.bpm = 120;
            context.bars = 8;
            const QString path = harness.privateFolder() + "/bench-" +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav";
            const double frequency = 110.0 * (1 + static_cast<int>(track));
            velmo::test::writeSineFile(path, frequency, context.seconds());
            harness.controller().applyGeneratedClip(
                velmo::model::Clip::make(QUrl::fromLocalFile(path), 120, context, QStringLiteral("asset")),
                track);
        }
        page = std::make_unique<velmo::views::studio::StudioMixerView>(harness.controller(), true, true);
        page->resize(1280, 1500);
        page->show();
        harness.waitFor([&] {
            for (auto* card : page->cards()) {
                if (card->waveformStrip()->envelope().isEmpty())
                    return false;
            }
            return true;
        });
        if (playing)
            harness.controller().togglePlayback();
        QApplication::processEvents();
    }

    // One tick and the paints it causes. Returns the CPU seconds.
    double tick() {
        harness.pump(kFramesPerTick);
        const double start = processSeconds();
        harness.controller().presentationTick();
        QApplication::processEvents();
        return processSeconds() - start;
    }

    velmo::test::PlaybackHarness harness;
    std::unique_ptr<velmo::views::studio::StudioMixerView> page;
};

void StudioTickWithFourPlayingClips(benchmark::State& state) {
    StudioPage playing(true);
    StudioPage idle(false);
    // Counts the paints of both pages; only the playing one's are read.
    velmo::test::screens::PaintCounter counter;
    double playingSeconds = 0;
    double idleSeconds = 0;
    int playingPaints = 0;
    for (auto _ : state) {
        counter.paints = 0;
        const double seconds = playing.tick();
        playingPaints += counter.paints;
        playingSeconds += seconds;
        state.SetIterationTime(seconds);
        idleSeconds += idle.tick();
    }
    const auto ticks = static_cast<double>(state.iterations());
    state.counters["tick_ms"] = playingSeconds * 1e3 / ticks;
    state.counters["idle_tick_ms"] = idleSeconds * 1e3 / ticks;
    state.counters["tick_to_idle"] = playingSeconds / idleSeconds;
    state.counters["paints_per_tick"] = playingPaints / ticks;
}
BENCHMARK(StudioTickWithFourPlayingClips)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    // The page is drawn offscreen, as the screen tests draw it, unless a display is chosen explicitly.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
