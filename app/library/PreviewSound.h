#pragma once

// The library's simple audio player: one decoded file, played once from its start on an audio output of its
// own, apart from the mixer's engine. Decoding happens before playing (the whole file at once, converted to
// the output's rate), so the render thread only copies samples and moves a frame counter.

#include "platform/AudioBuffer.h"
#include "platform/AudioOutput.h"
#include "platform/Expected.h"

#include <QUrl>

#include <atomic>
#include <memory>
#include <vector>

namespace velmo::library {

// Decoded audio at an output's sample rate; never changes once made, so the render thread reads it freely.
struct PreviewAudio {
    double sampleRate = 0.0;
    // One array per channel, all of `frames` samples.
    std::vector<std::vector<float>> channels;
    qint64 frames = 0;

    // Thread: any; blocks while the file is decoded and converted. A file that is not local, cannot be read
    // or would grow beyond the reader's sample cap at the output's rate fails with the reader's error.
    static platform::Expected<std::shared_ptr<const PreviewAudio>, platform::AudioFileError> decode(
        const QUrl& file, double outputSampleRate);
};

class PreviewSound {
public:
    // The output must outlive the sound; the sound uses it from play() until stop() or its destruction.
    PreviewSound(std::shared_ptr<const PreviewAudio> audio, platform::AudioOutput& output);
    ~PreviewSound();
    PreviewSound(const PreviewSound&) = delete;
    PreviewSound& operator=(const PreviewSound&) = delete;

    // Thread: main, for everything below. Starts the output at the first frame; false when it does not start.
    bool play();
    // Stops the output; returns after its last render call. Harmless when not playing.
    void stop();
    // Started, not stopped, the output still running and the last frame not yet rendered.
    bool isPlaying() const;
    // Seconds of the file rendered so far.
    double currentTime() const;
    double duration() const;

private:
    // What the render callback holds: the samples and the play position, shared so that the callback never
    // owns the last reference (the main thread frees everything after the output has stopped).
    struct Playback {
        std::shared_ptr<const PreviewAudio> audio;
        std::atomic<qint64> position{0};
        std::atomic<bool> reachedEnd{false};

        // Thread: render only. Real-time safe.
        void render(const platform::AudioRenderRequest& request);
    };

    std::shared_ptr<Playback> playback_;
    platform::AudioOutput& output_;
    bool started_ = false;
};

}  // namespace velmo::library
