#include "platform/PortAudioOutput.h"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace velmo::platform {
namespace {

// A 5 ms fade takes a buffer or two; a stream still going after this long is stopped where it is.
constexpr std::chrono::milliseconds kLongestFadeWait{250};

// ALSA prints a page of warnings to stderr while PortAudio probes its devices; they mean nothing to a user.
// The descriptor is swapped only around initialisation, once per process.
bool initializePortAudioQuietly() {
    static std::once_flag once;
    static bool initialized = false;
    std::call_once(once, [] {
        std::fflush(stderr);
        const int savedStderr = dup(STDERR_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        if (savedStderr >= 0 && devNull >= 0) {
            dup2(devNull, STDERR_FILENO);
        }
        initialized = Pa_Initialize() == paNoError;
        if (savedStderr >= 0 && devNull >= 0) {
            std::fflush(stderr);
            dup2(savedStderr, STDERR_FILENO);
        }
        if (devNull >= 0) {
            close(devNull);
        }
        if (savedStderr >= 0) {
            close(savedStderr);
        }
    });
    return initialized;
}

PaStreamParameters outputParameters(int device, double latency) {
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = 2;
    parameters.sampleFormat = paFloat32 | paNonInterleaved;
    parameters.suggestedLatency = latency;
    return parameters;
}

}  // namespace

std::unique_ptr<PortAudioOutput> PortAudioOutput::openDefault(double sampleRate) {
    if (!initializePortAudioQuietly()) {
        return nullptr;
    }
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) {
        return nullptr;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info == nullptr || info->maxOutputChannels < 2) {
        return nullptr;
    }
    const auto parameters = outputParameters(device, info->defaultLowOutputLatency);
    if (Pa_IsFormatSupported(nullptr, &parameters, sampleRate) != paFormatIsSupported) {
        return nullptr;
    }
    return std::unique_ptr<PortAudioOutput>(
        new PortAudioOutput(sampleRate, device, info->defaultLowOutputLatency));
}

PortAudioOutput::PortAudioOutput(double sampleRate, int device, double suggestedLatency)
    : sampleRate_(sampleRate),
      device_(device),
      suggestedLatency_(suggestedLatency),
      latency_(suggestedLatency) {}

PortAudioOutput::~PortAudioOutput() {
    stop();
}

bool PortAudioOutput::start(RenderCallback render) {
    if (stream_ != nullptr || !render) {
        return false;
    }
    render_ = std::move(render);
    fadeRequested_.store(false, std::memory_order_relaxed);
    fadeFinished_.store(false, std::memory_order_relaxed);
    fade_ = PlaybackFade(PlaybackFade::Direction::out, sampleRate_);
    const auto parameters = outputParameters(device_, suggestedLatency_);
    PaStream* stream = nullptr;
    const auto callback = reinterpret_cast<PaStreamCallback*>(&PortAudioOutput::streamCallback);
    if (Pa_OpenStream(&stream, nullptr, &parameters, sampleRate_, paFramesPerBufferUnspecified, paNoFlag,
                      callback, this) != paNoError) {
        render_ = nullptr;
        return false;
    }
    if (const PaStreamInfo* info = Pa_GetStreamInfo(stream); info != nullptr) {
        latency_ = info->outputLatency;
    }
    if (Pa_StartStream(stream) != paNoError) {
        Pa_CloseStream(stream);
        render_ = nullptr;
        return false;
    }
    stream_ = stream;
    return true;
}

void PortAudioOutput::stop() {
    if (stream_ == nullptr) {
        return;
    }
    auto* stream = static_cast<PaStream*>(stream_);
    // The callback fades within its next buffer or two; a device that stopped calling back (unplugged) is
    // not waited for beyond a bound.
    fadeRequested_.store(true, std::memory_order_release);
    const auto deadline = std::chrono::steady_clock::now() + kLongestFadeWait;
    while (!fadeFinished_.load(std::memory_order_acquire) && Pa_IsStreamActive(stream) == 1 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Pa_StopStream returns after the callback has run for the last time and the device has played what it
    // was given, the fade included.
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    stream_ = nullptr;
    render_ = nullptr;
}

int PortAudioOutput::streamCallback(const void*, void* output, unsigned long frames,
                                    const PaStreamCallbackTimeInfo* time, unsigned long, void* self) {
    auto& host = *static_cast<PortAudioOutput*>(self);
    // PortAudio's stream clock is not the host clock: carry over only the distance to the moment the block is
    // heard.
    double ahead = host.latency_;
    if (time != nullptr && time->outputBufferDacTime > 0.0 && time->currentTime > 0.0) {
        ahead = time->outputBufferDacTime - time->currentTime;
    }
    const std::uint64_t hostTime = SystemHostClock::shared().now() + HostClock::secondsToTicks(ahead);
    const AudioRenderRequest request{hostTime, static_cast<std::uint32_t>(frames),
                                     static_cast<float* const*>(output), 2};
    host.render_(request);
    if (!host.fadeRequested_.load(std::memory_order_acquire)) {
        return paContinue;
    }
    host.fade_.apply(request);
    if (!host.fade_.finished()) {
        return paContinue;
    }
    host.fadeFinished_.store(true, std::memory_order_release);
    return paComplete;
}

}  // namespace velmo::platform
