#include "platform/PlaybackFade.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmo::platform {

PlaybackFade::PlaybackFade(Direction direction, double sampleRate) noexcept : direction_(direction) {
    if (std::isfinite(sampleRate) && sampleRate > 0.0) {
        length_ = kSeconds * sampleRate;
        frames_ = static_cast<std::uint64_t>(std::ceil(length_));
    }
}

double PlaybackFade::gain(std::uint64_t frame) const noexcept {
    // The k-th frame of the fade takes the ramp at (k + 1) / length: a fade-out's first frame is already
    // below full level and its last one silent, a fade-in's first frame barely above silence.
    constexpr double kPi = std::numbers::pi;
    const double progress = std::min(1.0, static_cast<double>(frame + 1) / length_);
    const double falling = 0.5 * (1.0 + std::cos(kPi * progress));
    return direction_ == Direction::out ? falling : 1.0 - falling;
}

void PlaybackFade::apply(const AudioRenderRequest& request, std::uint32_t first) noexcept {
    if (first >= request.frames) {
        return;
    }
    const std::uint64_t fading =
        finished() ? 0 : std::min<std::uint64_t>(frames_ - done_, request.frames - first);
    const bool silenceAfter = direction_ == Direction::out;
    for (int k = 0; k < request.outputCount; ++k) {
        float* output = request.outputs[k];
        if (output == nullptr) {
            continue;
        }
        for (std::uint64_t i = 0; i < fading; ++i) {
            output[first + i] = static_cast<float>(output[first + i] * gain(done_ + i));
        }
        if (silenceAfter) {
            std::fill(output + first + fading, output + request.frames, 0.0f);
        }
    }
    done_ += fading;
}

}  // namespace velmo::platform
