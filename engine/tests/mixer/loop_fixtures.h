/*
 * Builds the stereo buffers that the mixer tests play: ramps, sines and constants. The generators
 * fill the samples and pass them to buffer_of, which makes the buffer or throws, so a test
 * receives a usable one or stops.
 */
#pragma once

// Buffers and small helpers shared by the loop mixer's tests.

#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <vector>

#include "mixer/stereo_buffer.h"

namespace velmo::test {

using mixer::StereoSampleBuffer;

inline constexpr float kRate = 44100.0f;

inline StereoSampleBuffer buffer_of(std::vector<float> left, std::vector<float> right, float rate = kRate,
                                    std::optional<float> source_bpm = std::nullopt) {
    auto result = StereoSampleBuffer::from_channels(std::move(left), std::move(right), rate);
    // Throwing with the builder's own message stops the test before the empty result could be
    // dereferenced.
    if (!result.ok()) {
        throw std::runtime_error(result.error);
    }
    result.buffer->set_source_bpm(source_bpm);
    return std::move(*result.buffer);
}

// Left i + offset, right −(i + offset): every frame names itself, so a test can read the play position
// straight from the output.
inline StereoSampleBuffer ramp(std::size_t frames, float offset = 0.0f, float rate = kRate,
                               std::optional<float> source_bpm = std::nullopt) {
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = static_cast<float>(i) + offset;
        // A float holds whole numbers exactly up to 2^24, so ramps of test length can be compared
        // with ==.
        right[i] = -left[i];
    }
    return buffer_of(std::move(left), std::move(right), rate, source_bpm);
}

// The loop closes smoothly only if frequency × frames / rate is whole: 441 Hz over 1000 frames at
// 44100 Hz gives 10 cycles.
inline StereoSampleBuffer sine_loop(double frequency, std::size_t frames, double amplitude = 0.8,
                                    float rate = kRate, std::optional<float> source_bpm = std::nullopt) {
    std::vector<float> left(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency *
                                                    static_cast<double>(i) / static_cast<double>(rate)));
    }
    // Copied before left is moved away in the next statement.
    std::vector<float> right = left;
    return buffer_of(std::move(left), std::move(right), rate, source_bpm);
}

inline StereoSampleBuffer constant(std::size_t frames, float value, float rate = kRate) {
    return buffer_of(std::vector<float>(frames, value), std::vector<float>(frames, value), rate);
}

}  // namespace velmo::test
