#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "ClipRules.h"
#include "Composer.h"
#include "KeyScale.h"
#include "LevelFollow.h"
#include "ReferenceHits.h"
#include "SourceSignal.h"
#include "ToneShaping.h"

namespace velmo::local_studio::music {
namespace {

// How far above the reference's level at any moment a transform's new sound may rise.
constexpr double kHeadroomDb = 3.0;

double rmsOf(const std::vector<float>& samples) {
    double sum = 0.0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace

std::optional<double> strengthForCondition(const std::string& word) {
    constexpr std::array<std::pair<std::string_view, double>, 4> kWords{
        {{"xhigh", 0.15}, {"high", 0.35}, {"medium", 0.6}, {"low", 0.85}}};
    for (const auto& [name, strength] : kWords) {
        if (word == name) {
            return strength;
        }
    }
    return std::nullopt;
}

RenderOutcome transform(const SourceAudio& reference, const ClipRequest& request, double strength) {
    if (const auto problem = editProblem(reference, request, strength)) {
        return {std::nullopt, *problem};
    }
    const auto share = static_cast<float>(std::clamp(strength, 0.0, 1.0));
    const auto frames = static_cast<std::size_t>(clipFrames(request.bpm, request.bars, request.beatsPerBar));
    // The reference is laid over the clip's length: a loop cut a little long or short keeps its rhythm in
    // place against the bars.
    const StereoAudio fitted = fittedTo(stereoOf(reference), frames, kSampleRate);
    const PromptWords words = readPrompt(request.prompt);
    const StereoAudio toned = reshaped(fitted, words, share);

    Rendered result;
    const bool toneOnly = !words.namesInstrument && (words.brightness != 0 || words.drive != 0);
    if (toneOnly) {
        result.parts.drums.interleaved.assign(2 * frames, 0.0f);
        result.parts.bass.interleaved = result.parts.drums.interleaved;
        result.parts.vocals.interleaved = result.parts.drums.interleaved;
        result.parts.other = toned;
    } else {
        // The new instrument plays on the reference's own hits, at the reference's level, and takes the
        // strength's share of the sound.
        Plan plan = makePlan(request, *keyScaleOf(request.key, request.scale), kSampleRate, Choices{});
        plan.hits = hitsOf(fitted);
        result = renderPlan(plan, words);
        // At the reference's loudness (its energy over the clip), so a struck sound whose peaks pass in an
        // instant is not left far quieter than a held one.
        const double made = rmsOf(result.mix.interleaved);
        const auto level = static_cast<float>(made > 0.0 ? share * rmsOf(toned.interleaved) / made : 0.0);
        for (StereoAudio* stem :
             {&result.parts.drums, &result.parts.bass, &result.parts.vocals, &result.parts.other}) {
            for (float& sample : stem->interleaved) {
                sample *= level;
            }
        }
        // Moment by moment too: where the new sound would stand out above the reference (a long note over
        // a rest), it is turned down to the reference's level.
        StereoAudio sum = result.parts.drums;
        StereoAudio asked = toned;
        for (std::size_t index = 0; index < sum.interleaved.size(); ++index) {
            sum.interleaved[index] += result.parts.bass.interleaved[index] +
                                      result.parts.vocals.interleaved[index] +
                                      result.parts.other.interleaved[index];
            asked.interleaved[index] *= share;
        }
        // No look-ahead: the new notes start exactly on the reference's hits.
        const std::vector<float> gain = followingGain(sum, asked, kHeadroomDb, 0.0);
        for (StereoAudio* stem :
             {&result.parts.drums, &result.parts.bass, &result.parts.vocals, &result.parts.other}) {
            applyGain(*stem, gain);
        }
        // Where the new sound does not play, the reference keeps its share: between a bass's few notes the
        // reference plays on at its own level rather than falling to what the strength leaves of it.
        for (float& sample : sum.interleaved) {
            sample = 0.0f;
        }
        for (StereoAudio* stem :
             {&result.parts.drums, &result.parts.bass, &result.parts.vocals, &result.parts.other}) {
            for (std::size_t index = 0; index < sum.interleaved.size(); ++index) {
                sum.interleaved[index] += stem->interleaved[index];
            }
        }
        const std::vector<float> filled = soundingShare(sum);
        for (std::size_t frame = 0; frame < toned.frames(); ++frame) {
            const float kept = 1.0f - share * filled[frame];
            result.parts.other.interleaved[2 * frame] += kept * toned.interleaved[2 * frame];
            result.parts.other.interleaved[2 * frame + 1] += kept * toned.interleaved[2 * frame + 1];
        }
    }
    for (StereoAudio* stem :
         {&result.parts.drums, &result.parts.bass, &result.parts.vocals, &result.parts.other}) {
        stem->sampleRate = kSampleRate;
    }
    balance(result);
    return {std::move(result), {}};
}

}  // namespace velmo::local_studio::music
