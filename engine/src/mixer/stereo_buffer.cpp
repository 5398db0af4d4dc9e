/*
 * Turns raw sample vectors or interleaved samples into a validated stereo buffer, or into a text
 * that says why they were refused. Interleaved input is first split into two channel vectors and
 * then goes through the same checks as separate channels, so the private constructor is reached
 * from one place only. Bad input is reported in the result's error text, not thrown. Once the
 * checks pass, each vector moves into shared ownership.
 */
#include "mixer/stereo_buffer.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace velmo::mixer {

namespace {

// The rate as the refusal shows it: the shortest decimal that reads back as the same float, never in
// exponent form, "NaN" and "inf" for the values that are not numbers.
std::string format_rate(float value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0.0f ? "-inf" : "inf";
    }
    // Fixed form needs 40 characters for the largest negative float and about 50 for the tiniest
    // ones, so the conversion fits and its error code needs no check.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

bool all_finite(const std::vector<float>& samples) {
    for (const float sample : samples) {
        if (!std::isfinite(sample)) {
            return false;
        }
    }
    return true;
}

// Keeps the vector's own storage alive behind a shared array pointer, so building the buffer copies no
// samples.
std::shared_ptr<const float[]> share(std::vector<float> samples) {
    // Trimming may move the storage, so it has to come before the data pointer is taken.
    samples.shrink_to_fit();
    auto holder = std::make_shared<const std::vector<float>>(std::move(samples));
    // The returned pointer shares the holder's reference count but points at its samples; the
    // vector is freed with the last such pointer.
    return std::shared_ptr<const float[]>(holder, holder->data());
}

StereoBufferResult refuse(std::string message) {
    return StereoBufferResult{std::nullopt, std::move(message)};
}

}  // namespace

// Checks nothing itself and relies on from_channels for equal lengths and finite values.
StereoSampleBuffer::StereoSampleBuffer(std::shared_ptr<const float[]> left,
                                       std::shared_ptr<const float[]> right, std::size_t frame_count,
                                       float sample_rate) noexcept
    : left_(std::move(left)),
      right_(std::move(right)),
      frame_count_(frame_count),
      sample_rate_(sample_rate) {}

StereoBufferResult StereoSampleBuffer::from_channels(std::vector<float> left, std::vector<float> right,
                                                     float sample_rate) {
    if (left.empty() || right.empty()) {
        return refuse("StereoSampleBuffer requires at least one frame");
    }
    if (left.size() != right.size()) {
        return refuse("StereoSampleBuffer channels must match: left=" + std::to_string(left.size()) +
                      ", right=" + std::to_string(right.size()));
    }
    if (!std::isfinite(sample_rate) || !(sample_rate > 0.0f)) {
        return refuse("Invalid sample rate: " + format_rate(sample_rate));
    }
    if (!all_finite(left) || !all_finite(right)) {
        return refuse("StereoSampleBuffer samples must be finite");
    }
    // Read before the moves below, which leave the vectors empty.
    const std::size_t frames = left.size();
    return StereoBufferResult{
        StereoSampleBuffer(share(std::move(left)), share(std::move(right)), frames, sample_rate), {}};
}

StereoBufferResult StereoSampleBuffer::from_interleaved(const float* samples, std::size_t sample_count,
                                                        std::size_t channel_count, float sample_rate) {
    if (channel_count == 0) {
        return refuse("StereoSampleBuffer requires at least one channel");
    }
    if (sample_count == 0) {
        return refuse("StereoSampleBuffer requires at least one sample");
    }
    if (sample_count < channel_count) {
        return refuse("StereoSampleBuffer requires at least one full frame");
    }
    if (samples == nullptr) {
        return refuse("StereoSampleBuffer requires sample data");
    }
    // Rounds down: 7 samples of 2 channels give 3 frames and the seventh is dropped. The checks
    // above keep this at 1 or more.
    const std::size_t frames = sample_count / channel_count;
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float* source = samples + frame * channel_count;
        left[frame] = source[0];
        right[frame] = channel_count == 1 ? source[0] : source[1];
    }
    // The rate and the finiteness of the samples are checked only here, so a NaN in a third
    // channel or in the dropped partial frame goes unnoticed.
    return from_channels(std::move(left), std::move(right), sample_rate);
}

// The tempo belongs to this object, not to the shared arrays: setting it leaves other copies of
// the buffer unchanged.
void StereoSampleBuffer::set_source_bpm(std::optional<float> bpm) noexcept {
    if (bpm && std::isfinite(*bpm) && *bpm > 0.0f) {
        source_bpm_ = bpm;
    } else {
        source_bpm_.reset();
    }
}

}  // namespace velmo::mixer
