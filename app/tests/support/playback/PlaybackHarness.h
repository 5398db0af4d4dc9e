#pragma once

// The playback core on a real engine, without a device or a network: the audio host renders into a manual
// output that the test pumps block by block on a manual clock, a scripted client stands in for the gateway,
// and a scripted transport synchronisation stands in for Link (disabled until the test scripts it).

#include <QCoreApplication>
#include <QSet>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include "playback/MixerController.h"
#include "support/TemporaryDirectoryScope.h"
#include "support/platform/ManualAudioOutput.h"
#include "support/platform/ManualHostClock.h"
#include "support/playback/ScriptedGenerationClient.h"
#include "support/playback/ScriptedTransportSync.h"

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
    // The same client as the controller holds it, for whoever else the test builds around the controller
    // (the studio shell's library).
    const std::shared_ptr<ScriptedGenerationClient>& sharedClient() const { return client_; }
    // The controller's engine, for tests that read what the engine plays or build a part of the controller
    // on it.
    playback::VelmoMixerEngine& engine() { return *engine_; }
    ManualAudioOutput& output() { return *output_; }
    ManualHostClock& clock() { return clock_; }
    // The harness's own transport synchronisation: what it is set to (connected, failed, a tempo) is what the
    // controller presents on its next presentation tick.
    ScriptedTransportSync& transportSync() { return transportSync_; }
    QString folder() const { return temporaryDirectory_.path(); }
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
        return QTest::qWaitFor(condition, timeoutMs);
    }

private:
    // The temporary directory (and so the private temporary folder) lies in the test's own folder while the
    // harness lives.
    TemporaryDirectoryScope temporaryDirectory_;
    QString privateFolder_;
    ScriptedTransportSync transportSync_;
    ManualHostClock clock_;
    ManualAudioOutput* output_ = nullptr;
    playback::VelmoMixerEngine* engine_ = nullptr;
    std::shared_ptr<ScriptedGenerationClient> client_;
    std::unique_ptr<playback::MixerController> controller_;
};

}  // namespace velmo::test
