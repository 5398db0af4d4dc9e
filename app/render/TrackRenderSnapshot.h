#pragma once

// Everything one stem render needs, and the stem's length. The stem's length comes from the session's music
// context; the source's length from the clip's own context (the tempo and bars it was generated at). The two
// are different things.

#include <QVector>

#include <cstdint>
#include <optional>

#include "model/ChannelEffect.h"
#include "model/Clip.h"
#include "model/MusicContext.h"
#include "model/SessionEnums.h"

namespace velmo::render {

struct TrackRenderSnapshot {
    // Its position in track order (drums 1 … texture 4) names the stem file.
    model::TrackID track = model::TrackID::drums;
    // With its trim: the loop window the stem repeats.
    model::Clip clip;
    double gain = 1.0;
    // Normally exactly four, one per effect kind; the slot is chosen by kind, not by position.
    QVector<model::ChannelEffect> effects;
    // The session's context: tempo, key, scale, bars, beats per bar.
    model::MusicContext music;

    friend bool operator==(const TrackRenderSnapshot&, const TrackRenderSnapshot&) = default;
};

// Stems are written at this rate whatever the clip's own rate is.
inline constexpr std::uint32_t kStemSampleRate = 44'100;

// The stem's frames: bars × beats per bar × 60 / bpm × 44,100, rounded half away from zero. None when the
// session gives no usable length: a tempo that is not finite and positive, a count below one frame, or more
// than the engine can render into one file (2^31 samples of stereo).
std::optional<std::uint32_t> stemFrameCount(const model::MusicContext& music);

// The stem's length in seconds (its frames ÷ 44,100); 0 when the session gives no length.
double stemDurationSeconds(const model::MusicContext& music);

// The track's position 1–4 in track order.
int trackPosition(model::TrackID track);

}  // namespace velmo::render
