#include "LevelFollow.h"

#include <algorithm>
#include <cmath>

namespace velmo::local_studio::music {
namespace {

// The level is the mean square of the middle of the stereo image (as a listener hears a wide pad and a
// centred drum against each other) over about 50 ms, the span heard as one moment's loudness.
constexpr double kEnvelopeSeconds = 0.05;
// The gain falls within 2 ms when the material rises too far and recovers over 10 ms.
constexpr double kFallSeconds = 0.002;
constexpr double kRecoverSeconds = 0.01;
// Within 60 dB of its loudest moment a sound counts as playing: a struck note's ringing tail too.
constexpr float kSoundingShare = 0.001f;

std::vector<float> envelopeOf(const StereoAudio& audio) {
    const double smoothing = 1.0 - std::exp(-1.0 / (kEnvelopeSeconds * audio.sampleRate));
    std::vector<float> envelope(audio.frames());
    double meanSquare = 0.0;
    for (std::size_t frame = 0; frame < envelope.size(); ++frame) {
        const double mid = 0.5 * (audio.interleaved[2 * frame] + audio.interleaved[2 * frame + 1]);
        meanSquare += smoothing * (mid * mid - meanSquare);
        envelope[frame] = static_cast<float>(std::sqrt(meanSquare));
    }
    return envelope;
}

}  // namespace

std::vector<float> followingGain(const StereoAudio& made, const StereoAudio& reference, double headroomDb,
                                 double aheadSeconds) {
    const std::vector<float> madeLevel = envelopeOf(made);
    const std::vector<float> referenceLevel = envelopeOf(reference);
    const double headroom = std::pow(10.0, headroomDb / 20.0);
    const double fall = 1.0 - std::exp(-1.0 / (kFallSeconds * made.sampleRate));
    const double recover = 1.0 - std::exp(-1.0 / (kRecoverSeconds * made.sampleRate));
    std::vector<float> gain(madeLevel.size(), 1.0f);
    double smoothed = 1.0;
    const auto ahead = static_cast<std::size_t>(aheadSeconds * made.sampleRate);
    for (std::size_t frame = 0; frame < gain.size(); ++frame) {
        const std::size_t at = std::min(gain.size() - 1, frame + ahead);
        const double allowed = headroom * referenceLevel[at];
        const double wanted = madeLevel[at] > allowed ? allowed / madeLevel[at] : 1.0;
        smoothed += (wanted < smoothed ? fall : recover) * (wanted - smoothed);
        gain[frame] = static_cast<float>(smoothed);
    }
    return gain;
}

std::vector<float> soundingShare(const StereoAudio& made) {
    std::vector<float> level = envelopeOf(made);
    const float loudest = level.empty() ? 0.0f : *std::max_element(level.begin(), level.end());
    for (float& share : level) {
        share = loudest > 0.0f ? std::min(1.0f, share / (kSoundingShare * loudest)) : 0.0f;
    }
    return level;
}

void applyGain(StereoAudio& audio, const std::vector<float>& gain) {
    for (std::size_t frame = 0; frame < gain.size(); ++frame) {
        audio.interleaved[2 * frame] *= gain[frame];
        audio.interleaved[2 * frame + 1] *= gain[frame];
    }
}

}  // namespace velmo::local_studio::music
