#include <algorithm>
#include <cmath>

#include "ClipRules.h"
#include "Composer.h"
#include "KeyScale.h"
#include "LevelFollow.h"
#include "SourceSignal.h"

namespace velmo::local_studio::music {
namespace {

// The new material fades in and out over 10 ms inside the section's edges, so neither edge clicks and
// nothing outside it moves.
constexpr double kEdgeSeconds = 0.01;
// Kept apart from the seeds of whole clips: a section made anew never repeats the clip it sits in.
constexpr std::uint32_t kSectionSeed = 0x5EC7u;
constexpr double kHeadroomDb = 0.0;
// New drums in a held section are turned down before their hits build up: half the follower's 50 ms.
constexpr double kLookAheadSeconds = 0.025;

double rms(const std::vector<float>& interleaved, std::size_t firstFrame, std::size_t endFrame) {
    double sum = 0.0;
    for (std::size_t index = 2 * firstFrame; index < 2 * endFrame; ++index) {
        sum += static_cast<double>(interleaved[index]) * interleaved[index];
    }
    return endFrame > firstFrame ? std::sqrt(sum / static_cast<double>(2 * (endFrame - firstFrame))) : 0.0;
}

}  // namespace

RenderOutcome editSection(const SourceAudio& source, double startSeconds, double endSeconds,
                          const ClipRequest& request, double strength) {
    if (const auto problem = editProblem(source, request, strength)) {
        return {std::nullopt, *problem};
    }
    const StereoAudio original = stereoOf(source);
    const std::size_t frames = original.frames();
    const double rate = original.sampleRate;
    if (!std::isfinite(startSeconds) || !std::isfinite(endSeconds) || startSeconds < 0.0 ||
        endSeconds <= startSeconds) {
        return {std::nullopt, "The section must start at or after the clip's start and end after it starts."};
    }
    const auto first = static_cast<std::size_t>(std::llround(startSeconds * rate));
    const auto end =
        std::min(frames, static_cast<std::size_t>(std::llround(std::min(endSeconds, 1e6) * rate)));
    if (first >= end) {
        return {std::nullopt, "The section must lie inside the clip."};
    }

    ClipRequest asked = request;
    asked.seed ^= kSectionSeed;
    Plan plan = makePlan(asked, *keyScaleOf(request.key, request.scale), rate, Choices{});
    // The plan covers the whole source, however its length compares with the music context's.
    const std::size_t barFrames = plan.frameOfStep(plan.stepsPerBar());
    plan.bars = std::max<int>(plan.bars, static_cast<int>((frames + barFrames - 1) / barFrames));
    plan.frames = frames;
    Rendered fresh = renderPlan(plan, readPrompt(request.prompt));

    // The new material sits at the level the section had (or the clip, when the section was silent).
    double target = rms(original.interleaved, first, end);
    if (target <= 0.0) {
        target = rms(original.interleaved, 0, frames);
    }
    const double made = rms(fresh.mix.interleaved, first, end);
    const auto level = static_cast<float>(target > 0.0 && made > 0.0 ? target / made : 1.0);
    const auto share = static_cast<float>(0.5 + 0.5 * std::clamp(strength, 0.0, 1.0));
    const std::size_t edge = std::min(static_cast<std::size_t>(kEdgeSeconds * rate), (end - first) / 2);

    // Moment by moment too: the new material never rises above the source where it lies.
    StereoAudio levelled = fresh.mix;
    for (float& sample : levelled.interleaved) {
        sample *= level;
    }
    const std::vector<float> gain = followingGain(levelled, original, kHeadroomDb, kLookAheadSeconds);
    Rendered result;
    result.parts = fresh.parts;
    for (StereoAudio* stem :
         {&result.parts.drums, &result.parts.bass, &result.parts.vocals, &result.parts.other}) {
        applyGain(*stem, gain);
    }
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float weight = 0.0f;
        if (frame >= first && frame < end) {
            const std::size_t inside = std::min(frame - first, end - 1 - frame);
            weight =
                share *
                (edge > 0 && inside < edge ? static_cast<float>(inside) / static_cast<float>(edge) : 1.0f);
        }
        for (std::size_t side = 0; side < 2; ++side) {
            const std::size_t index = 2 * frame + side;
            for (StereoAudio* stem : {&result.parts.drums, &result.parts.bass, &result.parts.vocals}) {
                stem->interleaved[index] *= weight * level;
            }
            result.parts.other.interleaved[index] = weight * level * result.parts.other.interleaved[index] +
                                                    (1.0f - weight) * original.interleaved[index];
        }
    }
    // No change of level here: outside the section the mix is the source itself, sample for sample.
    result.mix.sampleRate = rate;
    result.mix.interleaved.resize(2 * frames);
    for (std::size_t index = 0; index < result.mix.interleaved.size(); ++index) {
        result.mix.interleaved[index] =
            result.parts.drums.interleaved[index] + result.parts.bass.interleaved[index] +
            result.parts.vocals.interleaved[index] + result.parts.other.interleaved[index];
    }
    return {std::move(result), {}};
}

}  // namespace velmo::local_studio::music
