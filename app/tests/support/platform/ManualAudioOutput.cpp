/*
 * Stands in for an audio device by calling the started callback synchronously, on the caller's
 * thread, with buffers this object owns and overwrites at the next block.
 */
#include "support/platform/ManualAudioOutput.h"

#include <algorithm>

namespace velmo::test {

ManualAudioOutput::ManualAudioOutput(double sampleRate, double latencySeconds, int outputCount)
    : sampleRate_(sampleRate),
      latency_(latencySeconds),
      buffers_(static_cast<std::size_t>(std::max(outputCount, 0))),
      pointers_(buffers_.size(), nullptr) {}

bool ManualAudioOutput::start(RenderCallback render) {
    // The requested failure is used up by one attempt and leaves callback and running state as
    // they were.
    if (failNextStart_) {
        failNextStart_ = false;
        return false;
    }
    render_ = std::move(render);
    running_ = true;
    return true;
}

void ManualAudioOutput::stop() {
    running_ = false;
    render_ = nullptr;
}

bool ManualAudioOutput::render(std::uint32_t frames, std::uint64_t hostTime) {
    if (!running_ || !render_) {
        return false;
    }
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
        // Garbage, not zeros: a render block that leaves part of a buffer unwritten must show up in tests.
        buffers_[i].assign(frames, 12345.0f);
        // Taken anew for each block, because a larger `frames` can move the buffer's storage.
        pointers_[i] = buffers_[i].data();
    }
    render_(
        platform::AudioRenderRequest{hostTime, frames, pointers_.data(), static_cast<int>(pointers_.size())});
    ++blocksRendered_;
    return true;
}

}  // namespace velmo::test
