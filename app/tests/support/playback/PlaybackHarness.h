#pragma once

// The playback core on a real engine, without a device or a network: the audio host renders into a manual
// output that the test pumps block by block on a manual clock, and a scripted client stands in for the
// gateway.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

#include "platform/ManualAudioOutput.h"
#include "playback/MixerController.h"
#include "support/playback/ScriptedGenerationClient.h"

namespace velmo::test {

class PlaybackHarness {
public:
    static constexpr std::uint32_t kBlockFrames = 512;

    PlaybackHarness();
    ~PlaybackHarness();
    PlaybackHarness(const PlaybackHarness&) = delete;
    PlaybackHarness& operator=(const PlaybackHarness&) = delete;

    playback::MixerController& controller() { return *controller_; }
    ScriptedGenerationClient& client() { return *client_; }
    platform::ManualAudioOutput& output() { return *output_; }
    platform::ManualHostClock& clock() { return clock_; }
    QString folder() const { return directory_.path(); }
    // The private temporary folder of this harness: the test's own, so a scan sees only its files.
    QString privateFolder() const { return privateFolder_; }
    // The files in the private temporary folder now.
    QSet<QString> temporaryFiles() const;
    // The controller goes away (its teardown runs); the harness keeps the folder for a scan afterwards.
    void destroyController() { controller_.reset(); }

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
    // Points the temporary directory (and so the private temporary folder) into the test's own folder while
    // the harness lives.
    struct TemporaryDirectoryScope {
        explicit TemporaryDirectoryScope(const QString& path);
        ~TemporaryDirectoryScope();
        std::optional<QByteArray> previous;
    };

    QTemporaryDir directory_;
    TemporaryDirectoryScope temporaryDirectory_;
    QString privateFolder_;
    playback::NoTransportSync transportSync_;
    platform::ManualHostClock clock_;
    platform::ManualAudioOutput* output_ = nullptr;
    std::shared_ptr<ScriptedGenerationClient> client_;
    std::unique_ptr<playback::MixerController> controller_;
};

}  // namespace velmo::test
