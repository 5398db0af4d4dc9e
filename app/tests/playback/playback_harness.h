#pragma once

// The playback core on a real engine, without a device or a network: the audio host renders into a manual
// output that the test pumps block by block on a manual clock, and a scripted client stands in for the
// gateway.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QCoro/QCoroTimer>

#include <deque>
#include <memory>
#include <vector>

#include "gateway/GenerationClient.h"
#include "platform/ManualAudioOutput.h"
#include "playback/MixerController.h"

namespace velmo::test {

// Writes a stereo float WAV holding a sine of `frequency` for `seconds` at `sampleRate`; returns its URL.
QUrl writeSineFile(const QString& path, double frequency, double seconds, double sampleRate = 44100.0,
                   double amplitude = 0.5);

// Answers each stem request with the next scripted result after reporting queue and run progress. A result
// that is a frequency makes a sine clip of exactly the requested musical length.
class ScriptedGenerationClient final : public GenerationClient {
public:
    struct Request {
        QString prompt;
        QString genre;
        MusicContext music;
        GenerationModel model;
    };
    struct Script {
        std::optional<double> frequency;        // success: a sine clip of the requested length
        std::optional<RequestFailure> failure;  // or this failure
    };

    explicit ScriptedGenerationClient(QString folder) : folder_(std::move(folder)) {}

    void succeedWithSine(double frequency) { scripts_.push_back({frequency, std::nullopt}); }
    void failWith(RequestFailure failure) { scripts_.push_back({std::nullopt, std::move(failure)}); }
    const std::vector<Request>& requests() const { return requests_; }
    const std::vector<QUrl>& files() const { return files_; }

    QCoro::Task<Expected<GeneratedAudio, RequestFailure>> generateStem(
        QString prompt, QString genre, MusicContext music, double promptInfluence, GenerationModel model,
        bool rewritePrompt, bool enhancePrompt, ProgressCallback progress = {},
        CancelToken cancel = CancelToken()) const override;

private:
    QString folder_;
    mutable std::deque<Script> scripts_;
    mutable std::vector<Request> requests_;
    mutable std::vector<QUrl> files_;
};

class PlaybackHarness {
public:
    static constexpr std::uint32_t kBlockFrames = 512;

    PlaybackHarness();
    ~PlaybackHarness();

    MixerController& controller() { return *controller_; }
    ScriptedGenerationClient& client() { return *client_; }
    platform::ManualAudioOutput& output() { return *output_; }
    platform::ManualHostClock& clock() { return clock_; }
    QString folder() const { return directory_.path(); }

    // Renders blocks worth `frames` through the output as a device would, moving the clock along; returns the
    // left channel.
    std::vector<float> pump(std::size_t frames);
    // Runs the event loop until the condition holds (at most a few seconds).
    template <typename Condition>
    bool waitFor(Condition condition, int timeoutMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

private:
    QTemporaryDir directory_;
    playback::NoTransportSync transportSync_;
    platform::ManualHostClock clock_;
    platform::ManualAudioOutput* output_ = nullptr;
    std::shared_ptr<ScriptedGenerationClient> client_;
    std::unique_ptr<MixerController> controller_;
};

}  // namespace velmo::test
