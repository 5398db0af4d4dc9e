// Decoding a clip and fitting it to its musical length, as the audio host does for every new clip: a 30 s
// 44.1 kHz stereo file as WAV and as MP3. The "items" rate is seconds of audio per second: the multiple of
// real time.

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <QTemporaryDir>

#include <cmath>

#include "platform/AudioFileHelpers.h"
#include "platform/AudioFixtures.h"

using namespace velmo::platform;

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 30.0;

struct ClipFiles {
    QTemporaryDir folder;
    QString wav = folder.filePath("clip.wav");
    QString mp3 = folder.filePath("clip.mp3");

    ClipFiles() {
        const auto frames = static_cast<std::int64_t>(kSeconds * kRate);
        const fixtures::Channels stereo = {fixtures::sine(frames, 220.0, kRate, 0.5),
                                           fixtures::sine(frames, 330.0, kRate, 0.5)};
        fixtures::writeSndfile(wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, stereo);
        fixtures::encodeWithFFmpeg(mp3, "mp3", "libmp3lame", kRate, stereo);
    }
};

const ClipFiles& files() {
    static const ClipFiles shared;
    return shared;
}

void decodeAndFit(benchmark::State& state, const QString& path) {
    const auto expectedFrames = static_cast<qint64>(kSeconds * kRate);
    for (auto _ : state) {
        auto file = openAudioFileForReading(QUrl::fromLocalFile(path));
        if (!file) {
            state.SkipWithError("the clip could not be opened");
            return;
        }
        auto buffer = file->read(file->length());
        const auto samples = interleaveChannels(buffer->channels, expectedFrames);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSeconds));
}

void DecodeAndFitWav(benchmark::State& state) {
    decodeAndFit(state, files().wav);
}
void DecodeAndFitMp3(benchmark::State& state) {
    decodeAndFit(state, files().mp3);
}
BENCHMARK(DecodeAndFitWav)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAndFitMp3)->Unit(benchmark::kMillisecond);

}  // namespace
