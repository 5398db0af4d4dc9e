#include <algorithm>
#include <cmath>
#include <utility>

#include "ClipMaking.h"
#include "SourceSignal.h"

namespace velmo::local_studio::music {
namespace {

// Where the split divides the spectrum: the bass below 150 Hz, the voice band 300 Hz–3.4 kHz.
constexpr double kBassTop = 150.0;
constexpr double kVoiceBottom = 300.0;
constexpr double kVoiceTop = 3400.0;

// How much of each sample belongs to a strike: the share by which an envelope that follows the level at
// once (1 ms up, 40 ms down) stands above its own 30 ms average: 1 at the crack of a hit, 0 under a held
// tone.
std::vector<float> transientShare(const std::vector<float>& interleaved, double sampleRate) {
    const auto per = [sampleRate](double seconds) {
        return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * sampleRate)));
    };
    const float up = per(0.001);
    const float down = per(0.04);
    const float average = per(0.03);
    std::vector<float> share(interleaved.size());
    float fast[2] = {0.0f, 0.0f};
    float slow[2] = {0.0f, 0.0f};
    for (std::size_t index = 0; index < interleaved.size(); ++index) {
        const float level = std::fabs(interleaved[index]);
        float& f = fast[index % 2];
        float& s = slow[index % 2];
        f += (level > f ? up : down) * (level - f);
        s += average * (f - s);
        share[index] = f > 1e-9f ? std::clamp((f - s) / f, 0.0f, 1.0f) : 0.0f;
    }
    return share;
}

Parts emptyParts(std::size_t frames, double sampleRate) {
    Parts parts;
    for (StereoAudio* stem : {&parts.drums, &parts.bass, &parts.vocals, &parts.other}) {
        stem->sampleRate = sampleRate;
        stem->interleaved.assign(2 * frames, 0.0f);
    }
    return parts;
}

bool fits(const Parts& parts, std::size_t frames) {
    for (const StereoAudio* stem : {&parts.drums, &parts.bass, &parts.vocals, &parts.other}) {
        if (stem->frames() != frames || stem->interleaved.size() != 2 * frames) {
            return false;
        }
    }
    return true;
}

}  // namespace

RenderOutcome separate(const SourceAudio& mix, const std::optional<Parts>& known) {
    if (const auto problem = sourceProblem(mix)) {
        return {std::nullopt, *problem};
    }
    StereoAudio clip = stereoOf(mix);
    const std::size_t frames = clip.frames();
    Parts parts = emptyParts(frames, clip.sampleRate);
    if (known && fits(*known, frames)) {
        parts.drums.interleaved = known->drums.interleaved;
        parts.bass.interleaved = known->bass.interleaved;
        parts.vocals.interleaved = known->vocals.interleaved;
    } else {
        const std::vector<float> bass =
            lowPassed(lowPassed(clip.interleaved, kBassTop, clip.sampleRate), kBassTop, clip.sampleRate);
        std::vector<float> rest(clip.interleaved.size());
        for (std::size_t index = 0; index < rest.size(); ++index) {
            rest[index] = clip.interleaved[index] - bass[index];
        }
        const std::vector<float> share = transientShare(rest, clip.sampleRate);
        std::vector<float> tonal(rest.size());
        for (std::size_t index = 0; index < rest.size(); ++index) {
            parts.drums.interleaved[index] = rest[index] * share[index];
            tonal[index] = rest[index] - parts.drums.interleaved[index];
        }
        const std::vector<float> belowVoice = lowPassed(tonal, kVoiceBottom, clip.sampleRate);
        std::vector<float> aboveBottom(tonal.size());
        for (std::size_t index = 0; index < tonal.size(); ++index) {
            aboveBottom[index] = tonal[index] - belowVoice[index];
        }
        parts.vocals.interleaved = lowPassed(aboveBottom, kVoiceTop, clip.sampleRate);
        parts.bass.interleaved = bass;
    }
    // "other" takes whatever the first three leave, so the four add up to the clip sample for sample.
    for (std::size_t index = 0; index < clip.interleaved.size(); ++index) {
        parts.other.interleaved[index] = clip.interleaved[index] - parts.drums.interleaved[index] -
                                         parts.bass.interleaved[index] - parts.vocals.interleaved[index];
    }
    return {Rendered{std::move(clip), std::move(parts)}, {}};
}

}  // namespace velmo::local_studio::music
