#pragma once

// An output that renders only when a test asks it to: deterministic blocks at host times the test chooses.
// It lays no fade over a stop: tests see exactly what the callback rendered, and stop() renders nothing more.

#include <vector>

#include "platform/AudioOutput.h"

namespace velmo::test {

class ManualAudioOutput final : public platform::AudioOutput {
public:
    explicit ManualAudioOutput(double sampleRate = 44100.0, double latencySeconds = 0.0, int outputCount = 2);

    bool start(RenderCallback render) override;
    void stop() override;
    bool isRunning() const override { return running_; }
    double sampleRate() const override { return sampleRate_; }
    double outputLatency() const override { return latency_; }
    const char* name() const override { return "manual"; }

    // Makes the next start fail, as a device that refuses to open would.
    void failNextStart() { failNextStart_ = true; }
    // Pulls one block through the render callback; false when stopped (the buffers are left untouched then).
    bool render(std::uint32_t frames, std::uint64_t hostTime);
    // Output buffer k of the last block.
    const std::vector<float>& output(int index) const { return buffers_.at(static_cast<std::size_t>(index)); }
    std::uint64_t blocksRendered() const { return blocksRendered_; }

private:
    double sampleRate_;
    double latency_;
    RenderCallback render_;
    std::vector<std::vector<float>> buffers_;
    std::vector<float*> pointers_;
    std::uint64_t blocksRendered_ = 0;
    bool running_ = false;
    bool failNextStart_ = false;
};

}  // namespace velmo::test
