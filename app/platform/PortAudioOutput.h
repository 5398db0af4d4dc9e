#pragma once

// The default output device through PortAudio (ALSA or JACK; PipeWire serves both). A stop lets the stream's
// callback lay the stretch's fade over its next buffers, ends the stream there and waits until the device has
// played it.
//
// Threads: start and stop on the main thread; the stream callback on PortAudio's real-time thread.

#include <atomic>
#include <memory>

struct PaStreamCallbackTimeInfo;

#include "platform/AudioOutput.h"
#include "platform/HostClock.h"
#include "platform/PlaybackFade.h"

namespace velmo::platform {

class PortAudioOutput final : public AudioOutput {
public:
    // Null when PortAudio finds no default output device that takes stereo float at this rate.
    static std::unique_ptr<PortAudioOutput> openDefault(double sampleRate);
    ~PortAudioOutput() override;

    bool start(RenderCallback render) override;
    void stop() override;
    bool isRunning() const override { return stream_ != nullptr; }
    double sampleRate() const override { return sampleRate_; }
    double outputLatency() const override { return latency_; }
    const char* name() const override { return "device"; }

private:
    PortAudioOutput(double sampleRate, int device, double suggestedLatency);
    static int streamCallback(const void* input, void* output, unsigned long frames,
                              const PaStreamCallbackTimeInfo* timeInfo, unsigned long statusFlags,
                              void* self);

    double sampleRate_;
    int device_;
    double suggestedLatency_;
    double latency_;
    void* stream_ = nullptr;
    RenderCallback render_;
    // Set by stop(); the callback then fades (its own state) and reports the fade done.
    std::atomic<bool> fadeRequested_{false};
    std::atomic<bool> fadeFinished_{false};
    PlaybackFade fade_;
};

}  // namespace velmo::platform
