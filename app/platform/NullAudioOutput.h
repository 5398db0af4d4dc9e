#pragma once

// The output used when no audio device exists: a thread that pulls blocks at real time, with host times that
// grow by exactly the frames rendered, so playback, swaps and playheads progress as they would on a device.
// Like a device it ends every stretch with a short fade (see PlaybackFade), which stop() renders before it
// returns. It can record what was rendered to WAV files for listening tests: each stretch from a start to
// its stop, fade included, goes to a file of its own, the first to the path given and later ones beside it
// with "-2", "-3" … before the extension, so a whole session is kept and nothing recorded earlier is
// overwritten.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/AudioOutput.h"
#include "platform/HostClock.h"

namespace velmo::platform {

class NullAudioOutput final : public AudioOutput {
public:
    static constexpr std::uint32_t kBlockFrames = 512;

    explicit NullAudioOutput(double sampleRate = 44100.0, std::string recordingPath = {},
                             const HostClock& clock = SystemHostClock::shared());
    ~NullAudioOutput() override;

    bool start(RenderCallback render) override;
    void stop() override;
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }
    double sampleRate() const override { return sampleRate_; }
    double outputLatency() const override { return 0.0; }
    const char* name() const override { return "null"; }

private:
    void run(RenderCallback render);

    double sampleRate_;
    std::string recordingPath_;
    const HostClock& clock_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::thread thread_;
};

}  // namespace velmo::platform
