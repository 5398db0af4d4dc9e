#pragma once

// The render buffer of one output node: room for 32,768 interleaved stereo frames, allocated and zeroed once
// when the node is built, so the render block never allocates.

#include <cstdint>
#include <memory>

namespace velmo::playback {

class RealtimeStereoBuffer {
public:
    static constexpr std::uint32_t kFrameCapacity = 32768;

    RealtimeStereoBuffer() : samples_(std::make_unique<float[]>(2 * kFrameCapacity)) {}

    std::uint32_t frameCapacity() const { return kFrameCapacity; }
    float* samples() { return samples_.get(); }
    const float* samples() const { return samples_.get(); }

private:
    std::unique_ptr<float[]> samples_;
};

}  // namespace velmo::playback
