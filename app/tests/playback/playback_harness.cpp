/*
 * Puts a mixer controller on an engine whose audio output and clock the test drives by hand, and
 * answers its stem requests from a queue of scripts. A scripted success writes a sine WAV into the
 * harness's temporary directory and returns its URL; a scripted failure writes nothing. Rendering
 * moves forward only through pump, while the client's answers need a running Qt event loop, so a
 * test has to drive both.
 */
#include "playback/playback_harness.h"

#include <sndfile.h>

#include <QUuid>

#include <cmath>

namespace velmo::test {

QUrl writeSineFile(const QString& path, double frequency, double seconds, double sampleRate,
                   double amplitude) {
    // Rounding keeps a product that lands just below a whole number from losing a frame: 2 s at
    // 44100 Hz gives 88200 frames, or 176400 interleaved samples.
    const auto frames = static_cast<std::size_t>(std::llround(seconds * sampleRate));
    std::vector<float> interleaved(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(
            amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / sampleRate));
        interleaved[2 * i] = value;
        interleaved[2 * i + 1] = value;
    }
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = static_cast<int>(sampleRate);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (file != nullptr) {
        sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
        sf_close(file);
    }
    return QUrl::fromLocalFile(path);
}

QCoro::Task<Expected<GeneratedAudio, RequestFailure>> ScriptedGenerationClient::generateStem(
    QString prompt, QString genre, MusicContext music, double, GenerationModel model, bool, bool,
    ProgressCallback progress, CancelToken) const {
    // Recorded, and its script taken, before the first suspension, so overlapping requests get
    // their scripts in call order. With no script left, both fields are empty and the request ends
    // in timedOut.
    requests_.push_back({prompt, genre, music, model});
    Script script = scripts_.empty() ? Script{} : scripts_.front();
    if (!scripts_.empty()) {
        scripts_.pop_front();
    }
    // Answer on a later turn of the event loop, as the network would.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    co_await timer;
    if (progress) {
        progress(GenerationProgress::queued(1));
        progress(GenerationProgress::running());
    }
    timer.start(1);
    co_await timer;
    if (!script.frequency) {
        co_return Unexpected(script.failure.value_or(RequestFailure::timedOut()));
    }
    const QString path =
        folder_ + "/korvandel-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav";
    const QUrl url = writeSineFile(path, *script.frequency, music.seconds());
    files_.push_back(url);
    co_return GeneratedAudio{url, QStringLiteral("asset-%1").arg(files_.size()), prompt, false};
}

PlaybackHarness::PlaybackHarness() : client_(std::make_shared<ScriptedGenerationClient>(directory_.path())) {
    auto output = std::make_unique<platform::ManualAudioOutput>(44100.0);
    // The raw pointer must be taken before the move: the engine's side owns the output from then
    // on, so output_ is usable only while the controller lives.
    output_ = output.get();
    auto engine =
        std::make_unique<playback::VelmoMixerEngine>(transportSync_, 44100.0, std::move(output), clock_);
    controller_ = std::make_unique<MixerController>(client_, std::move(engine), transportSync_);
}

PlaybackHarness::~PlaybackHarness() {
    controller_.reset();
}

std::vector<float> PlaybackHarness::pump(std::size_t frames) {
    std::vector<float> left;
    left.reserve(frames);
    // 512 frames at 44100 Hz come to 11,609,977 ns once the fraction is cut off.
    const auto blockNanoseconds = static_cast<std::uint64_t>(kBlockFrames * 1e9 / 44100.0);
    // Whole blocks are rendered, so asking for 1000 frames runs two blocks and can return 1024
    // samples. A block that render declines adds no samples, but the clock still advances.
    for (std::size_t done = 0; done < frames; done += kBlockFrames) {
        if (output_->render(kBlockFrames, clock_.now())) {
            const auto& block = output_->output(0);
            left.insert(left.end(), block.begin(), block.end());
        }
        clock_.advance(blockNanoseconds);
    }
    return left;
}

}  // namespace velmo::test
