#pragma once

// Building a loop or clip source from samples handed across the C interface. The engine copies what it keeps,
// so the caller's memory is free again as soon as the entry point returns.

#include <cstdint>
#include <optional>

#include "engine/engine_handle.h"
#include "mixer/stereo_buffer.h"

namespace velmo::ffi {

// Interleaved samples of `channels` channels, `frames` frames long (the count computed in 64 bits). None for
// a null pointer, no frame, no channel, a declared rate outside 1 kHz … 768 kHz, or what the buffer itself
// refuses (a sample that is not finite). Thread: control (allocates).
inline std::optional<mixer::StereoSampleBuffer> source_buffer(const float* samples, std::uint32_t frames,
                                                              std::uint32_t channels, float sample_rate) {
    if (samples == nullptr || frames < 1 || channels < 1 || !engine::buffer_rate_accepted(sample_rate)) {
        return std::nullopt;
    }
    const std::uint64_t count = std::uint64_t{frames} * std::uint64_t{channels};
    mixer::StereoBufferResult result =
        mixer::StereoSampleBuffer::from_interleaved(samples, count, channels, sample_rate);
    return std::move(result.buffer);
}

}  // namespace velmo::ffi
