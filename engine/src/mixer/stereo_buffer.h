#pragma once

// Validated, immutable stereo sample data passed between loop channels, queued swaps, clip slots and mixer
// commands.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmo::mixer {

struct StereoBufferResult;

// At least one frame, left and right of equal length, every sample finite, the rate finite and above 0.
// The sample arrays are shared and never copied: copying a buffer copies two references (no allocation).
//
// Threads: a buffer is immutable, so any number of threads may read it at once. Releasing the last reference
// frees the sample memory, so the last holder must let go on a control thread, never on the render thread:
// the render side hands buffers it replaces back through the retire list, and whoever drops a reference on
// the render thread must know another holder outlives it.
class StereoSampleBuffer {
public:
    // Checks in this order: either channel empty, lengths differ, sample rate not finite or not above 0, a
    // sample (left first, then right) not finite. The vectors' storage becomes the shared arrays (trimmed to
    // their length). Thread: control.
    static StereoBufferResult from_channels(std::vector<float> left, std::vector<float> right,
                                            float sample_rate);
    // sample_count interleaved samples of channel_count channels. A trailing partial frame is dropped; one
    // channel feeds both sides; channels beyond the second are ignored. Then as from_channels. A null pointer
    // with samples to read is refused. Thread: control.
    static StereoBufferResult from_interleaved(const float* samples, std::size_t sample_count,
                                               std::size_t channel_count, float sample_rate);

    // Stores the tempo the material was made at when it is finite and above 0; anything else clears it.
    void set_source_bpm(std::optional<float> bpm) noexcept;
    std::optional<float> source_bpm() const noexcept { return source_bpm_; }

    std::span<const float> left() const noexcept { return {left_.get(), frame_count_}; }
    std::span<const float> right() const noexcept { return {right_.get(), frame_count_}; }
    // At least 1.
    std::size_t frame_count() const noexcept { return frame_count_; }
    float sample_rate() const noexcept { return sample_rate_; }

private:
    StereoSampleBuffer(std::shared_ptr<const float[]> left, std::shared_ptr<const float[]> right,
                       std::size_t frame_count, float sample_rate) noexcept;

    std::shared_ptr<const float[]> left_;
    std::shared_ptr<const float[]> right_;
    std::size_t frame_count_;
    float sample_rate_;
    std::optional<float> source_bpm_;
};

// A built buffer, or the text that says why the samples were refused.
struct StereoBufferResult {
    std::optional<StereoSampleBuffer> buffer;
    std::string error;

    bool ok() const noexcept { return buffer.has_value(); }
};

}  // namespace velmo::mixer
