#include "render/TrackRenderSnapshot.h"

#include <cmath>

#include "model/LoopRules.h"

namespace velmo::render {

namespace {

// The frames of a session before any limit is applied; NaN when the product or the tempo is unusable.
double unroundedStemFrames(const model::MusicContext& music) {
    qint64 beats = 0;
    if (__builtin_mul_overflow(music.bars, music.beatsPerBar, &beats)) {
        return std::nan("");
    }
    if (!std::isfinite(music.bpm) || music.bpm <= 0.0) {
        return std::nan("");
    }
    return model::roundHalfAwayFromZero(static_cast<double>(beats) * (60.0 / music.bpm) *
                                        static_cast<double>(kStemSampleRate));
}

}  // namespace

std::optional<std::uint32_t> stemFrameCount(const model::MusicContext& music) {
    // Stereo: two samples a frame, and the engine refuses offline renders beyond 2^31 samples.
    constexpr double kMaximumFrames = static_cast<double>(std::uint32_t(1) << 30);
    const double frames = unroundedStemFrames(music);
    if (!std::isfinite(frames) || frames < 1.0 || frames > kMaximumFrames) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(frames);
}

double stemDurationSeconds(const model::MusicContext& music) {
    const double frames = unroundedStemFrames(music);
    if (!std::isfinite(frames) || frames < 1.0) {
        return 0.0;
    }
    return frames / static_cast<double>(kStemSampleRate);
}

int trackPosition(model::TrackID track) {
    return static_cast<int>(track) + 1;
}

}  // namespace velmo::render
