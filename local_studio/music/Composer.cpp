#include "Composer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "Air.h"
#include "ClipRules.h"
#include "Parts.h"
#include "SourceSignal.h"
#include "WornSurface.h"

namespace velmo::local_studio::music {
namespace {

// The whole clip peaks here: loud enough to hear and measure, well clear of clipping when tracks add up.
constexpr float kClipPeak = 0.5f;

struct FamilyPart {
    Family family;
    StereoAudio (*render)(const Plan&, const PromptWords&);
    float peak;  // the part's level against the others before the clip is brought to its peak
};

constexpr std::array<FamilyPart, 5> kFamilies{{{Family::drums, renderDrums, 1.0f},
                                               {Family::bass, renderBass, 0.8f},
                                               {Family::chords, renderChords, 0.5f},
                                               {Family::melody, renderMelody, 0.5f},
                                               {Family::texture, renderTexture, 0.5f}}};

void scale(std::vector<float>& samples, float gain) {
    for (float& sample : samples) {
        sample *= gain;
    }
}

StereoAudio& stemOf(Parts& parts, Family family, const PromptWords& words) {
    switch (family) {
        case Family::drums:
            return parts.drums;
        case Family::bass:
            return parts.bass;
        case Family::melody:
            return words.line == LineSound::vocal ? parts.vocals : parts.other;
        case Family::chords:
        case Family::texture:
            break;
    }
    return parts.other;
}

bool names(const PromptWords& words, Family family) {
    return std::find(words.families.begin(), words.families.end(), family) != words.families.end();
}

// A "granular choir" is the choir heard through grains: the texture draws its grains from the line, which
// then plays no part of its own.
bool heardThroughGrains(Family family, const PromptWords& words) {
    return words.grains && family == Family::melody && names(words, Family::texture);
}

// Air lies over the held sounds: the texture's grains when the prompt asks for a texture (the air shimmers
// with them), otherwise the chords and the line.
bool carriesAir(Family family, const PromptWords& words) {
    return names(words, Family::texture) ? family == Family::texture
                                         : family == Family::chords || family == Family::melody;
}

}  // namespace

Rendered renderPlan(const Plan& plan, const PromptWords& words) {
    Rendered clip;
    for (StereoAudio* stem :
         {&clip.mix, &clip.parts.drums, &clip.parts.bass, &clip.parts.vocals, &clip.parts.other}) {
        stem->sampleRate = plan.sampleRate;
        stem->interleaved.assign(2 * plan.frames, 0.0f);
    }
    for (const FamilyPart& entry : kFamilies) {
        if (std::find(words.families.begin(), words.families.end(), entry.family) == words.families.end() ||
            heardThroughGrains(entry.family, words)) {
            continue;
        }
        StereoAudio part = entry.render(plan, words);
        if (words.air && carriesAir(entry.family, words)) {
            addAir(part, plan.seed ^ static_cast<std::uint64_t>(entry.family));
        }
        const float peak = peakOf(part.interleaved);
        scale(part.interleaved, peak > 0.0f ? entry.peak / peak : 0.0f);
        StereoAudio& stem = stemOf(clip.parts, entry.family, words);
        for (std::size_t index = 0; index < stem.interleaved.size(); ++index) {
            stem.interleaved[index] += part.interleaved[index];
        }
    }
    // A worn surface lies under everything, on the drums' stem when they play (it is part of the break they
    // were sampled from), otherwise with the rest.
    if (words.worn) {
        const StereoAudio surface = wornSurface(plan.frames, plan.sampleRate, plan.seed);
        StereoAudio& stem = names(words, Family::drums) ? clip.parts.drums : clip.parts.other;
        for (std::size_t index = 0; index < stem.interleaved.size(); ++index) {
            stem.interleaved[index] += surface.interleaved[index];
        }
    }
    balance(clip);
    return clip;
}

void balance(Rendered& clip) {
    Parts& parts = clip.parts;
    const auto sumAt = [&parts](std::size_t index) {
        return parts.drums.interleaved[index] + parts.bass.interleaved[index] +
               parts.vocals.interleaved[index] + parts.other.interleaved[index];
    };
    const std::size_t samples = parts.other.interleaved.size();
    float peak = 0.0f;
    for (std::size_t index = 0; index < samples; ++index) {
        peak = std::max(peak, std::fabs(sumAt(index)));
    }
    const float gain = peak > 0.0f ? kClipPeak / peak : 1.0f;
    for (StereoAudio* stem : {&parts.drums, &parts.bass, &parts.vocals, &parts.other}) {
        scale(stem->interleaved, gain);
    }
    // The mix is the plain sum of the stems after the last change of level, so they add up to it exactly.
    clip.mix.sampleRate = parts.other.sampleRate;
    clip.mix.interleaved.resize(samples);
    for (std::size_t index = 0; index < samples; ++index) {
        clip.mix.interleaved[index] = sumAt(index);
    }
}

Rendered renderRequest(const ClipRequest& request, double sampleRate, const Choices& shift) {
    const Plan plan = makePlan(request, *keyScaleOf(request.key, request.scale), sampleRate, shift);
    return renderPlan(plan, readPrompt(request.prompt));
}

RenderOutcome compose(const ClipRequest& request) {
    if (const auto problem = requestProblem(request)) {
        return {std::nullopt, *problem};
    }
    return {renderRequest(request, kSampleRate, Choices{}), {}};
}

}  // namespace velmo::local_studio::music
