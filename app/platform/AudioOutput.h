#pragma once

// The audio output a host renders into: in place of the desktop audio engine's output node. An implementation
// calls the render callback on its own real-time thread, block by block, with the host time at which the
// block's first frame will be heard and non-interleaved output buffers to fill.

#include <cstdint>
#include <functional>
#include <memory>

namespace velmo::platform {

struct AudioRenderRequest {
    std::uint64_t hostTime = 0;  // host clock ticks (ns) when the first frame reaches the listener
    std::uint32_t frames = 0;
    float* const* outputs = nullptr;  // `outputCount` buffers of `frames` samples; an entry may be null
    int outputCount = 0;
};

class AudioOutput {
public:
    // Thread: render. Must be real-time safe; fills every non-null output buffer.
    using RenderCallback = std::function<void(const AudioRenderRequest&)>;

    virtual ~AudioOutput() = default;

    // Thread: main. Starts calling `render`; false when the output could not start (nothing is called then).
    virtual bool start(RenderCallback render) = 0;
    // Thread: main. Ends the stretch; returns only after the last render call has returned. Harmless while
    // stopped. An output that reaches a listener (a device, the null output's recording) first plays the
    // stretch out with a 5 ms fade (PlaybackFade) laid over further render calls, so no stop clicks: the
    // callback renders on as usual until then. Starting from silence is the callback's part, since only it
    // knows where its sound begins.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual double sampleRate() const = 0;
    // Seconds between a block's host time and when it is heard, as far as the output can tell.
    virtual double outputLatency() const = 0;
    virtual const char* name() const = 0;
};

// The output the application plays through: the default device when one opens, otherwise the null output that
// keeps time without a device (saying so once on standard error). The environment variable VELMO_AUDIO_OUTPUT
// overrides the choice: "null", or "null:" followed by a WAV path to record what was rendered, or "device".
std::unique_ptr<AudioOutput> createAudioOutput(double sampleRate);

}  // namespace velmo::platform
