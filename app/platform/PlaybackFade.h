#pragma once

// The short fade that keeps a stretch of playback from beginning or ending mid-wave. Cut off at once, sound
// ends with a step as large as its last sample, which every device plays as a click; 5 ms of a raised-cosine
// gain ramp sounds like a stop, not like a fade, and its own slope stays below that of the music it ends.
// A fade runs over the output buffers of consecutive render requests, whatever their sizes, and keeps its
// place between them.
//
// Threads: one render thread at a time uses a fade; it neither allocates nor waits.

#include <cstdint>

#include "platform/AudioOutput.h"

namespace velmo::platform {

class PlaybackFade {
public:
    static constexpr double kSeconds = 0.005;
    enum class Direction { in, out };

    // A fade that has already run: it leaves every buffer as it is.
    PlaybackFade() = default;
    PlaybackFade(Direction direction, double sampleRate) noexcept;

    // Multiplies the frames of every buffer of `request` from `first` on by the fade's next gains. After a
    // fade-out has run its course the frames are silent; after a fade-in they are left as rendered. Frames
    // before `first` are not touched and do not count.
    void apply(const AudioRenderRequest& request, std::uint32_t first = 0) noexcept;
    bool finished() const noexcept { return done_ >= frames_; }
    // Frames the whole fade takes: 5 ms rounded up (221 at 44.1 kHz).
    std::uint64_t frames() const noexcept { return frames_; }

private:
    double gain(std::uint64_t frame) const noexcept;

    Direction direction_ = Direction::in;
    double length_ = 0.0;
    std::uint64_t frames_ = 0;
    std::uint64_t done_ = 0;
};

}  // namespace velmo::platform
