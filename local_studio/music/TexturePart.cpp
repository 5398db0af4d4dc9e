#include <algorithm>
#include <array>
#include <cmath>

#include "PartCanvas.h"
#include "Parts.h"
#include "instruments/granulator.h"

namespace velmo::local_studio::music {
namespace {

using instruments::Granulator;
using instruments::GranulatorConfig;
using instruments::SampleBuffer;

// Long, soft-windowed grains at a gentle density: a cloud that swells and drifts, never a hit. The pitch
// stays on the pad's notes or an octave above or below them, so the grains keep to the key.
GranulatorConfig cloudOf(const Plan& plan, const PromptWords& words) {
    GranulatorConfig cloud;
    cloud.grain_length = 0.35f;
    cloud.spray = 0.3f;
    cloud.density = 0.3f;
    cloud.texture = 0.15f;
    // A cloud lasts its bar (the next bar starts the next one), so the last one ends with the clip and
    // nothing is cut off in the fold.
    const double barMilliseconds = 60000.0 / plan.bpm * plan.beatsPerBar;
    cloud.cloud_duration =
        static_cast<float>(std::sqrt(std::clamp((barMilliseconds - 50.0) / 7950.0, 0.0, 1.0)));
    cloud.random_amp = 0.3f;
    cloud.volume = 0.8f;
    if (words.grains) {
        // Grains heard one by one: 50 ms each, about eight a second on each side, scattered in time and
        // level, so the level dips between them.
        cloud.grain_length = 0.12f;
        cloud.density = 0.1f;
        cloud.random_timing = 0.5f;
        cloud.random_amp = 0.5f;
    }
    constexpr std::array<float, 3> kOctaves{0.5f, 0.75f, 0.25f};  // unison, an octave up, an octave down
    cloud.pitch = kOctaves[static_cast<std::size_t>(choiceOf(plan.choices.sound + plan.choices.octave, 3))];
    // Shimmer sparkles an octave above the pad.
    if (words.air) {
        cloud.pitch = 0.75f;
    }
    cloud.drive = words.drive > 0 ? 0.5f : 0.0f;
    return cloud;
}

std::vector<float> channelOf(const StereoAudio& audio, std::size_t side) {
    std::vector<float> channel(audio.frames());
    for (std::size_t frame = 0; frame < channel.size(); ++frame) {
        channel[frame] = audio.interleaved[2 * frame + side];
    }
    return channel;
}

// Two clouds, one to each side, each scattering its own grains: the texture surrounds the listener.
constexpr std::array<float, 2> kCloudPans{-0.8f, 0.8f};

}  // namespace

StereoAudio renderTexture(const Plan& plan, const PromptWords& words) {
    PromptWords padWords = words;
    padWords.keys = KeysSound::pad;
    // Grains of a line the prompt names ("granular choir") are drawn from that line; others from a pad.
    const bool fromLine = words.grains && std::find(words.families.begin(), words.families.end(),
                                                    Family::melody) != words.families.end();
    const StereoAudio pad = fromLine ? renderMelody(plan, words) : renderChords(plan, padWords);
    const std::vector<float> left = channelOf(pad, 0);
    const std::vector<float> right = channelOf(pad, 1);
    PartCanvas canvas(plan.frames, plan.sampleRate);
    // Under grains the pad is only a floor, so the grains stand out from it.
    const float padLevel = words.grains ? 0.1f : 0.5f;
    canvas.add(left, padLevel, -1.0f);
    canvas.add(right, padLevel, 1.0f);
    std::vector<float> mono(left.size());
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        mono[frame] = 0.5f * (left[frame] + right[frame]);
    }
    auto source = SampleBuffer::from_mono(mono, static_cast<float>(plan.sampleRate)).buffer;
    if (!source) {
        return canvas.folded();
    }
    for (std::size_t side = 0; side < kCloudPans.size(); ++side) {
        Granulator grains(cloudOf(plan, words), source, static_cast<float>(plan.sampleRate));
        // The pattern choice steers the grains too, so variations of a texture scatter them differently.
        grains.set_seed(static_cast<std::uint32_t>(plan.seed) ^
                        (0x9E3779B9u * static_cast<std::uint32_t>(plan.choices.pattern)) ^
                        (0x85EBCA6Bu * static_cast<std::uint32_t>(side)));
        std::vector<Cue> cues;
        for (int bar = 0; bar < plan.bars; ++bar) {
            // Each bar's cloud reads the pad where it plays that bar's chord.
            const float scan = (static_cast<float>(bar) + 0.5f) / static_cast<float>(plan.bars);
            cues.push_back({plan.frameOfStep(static_cast<std::int64_t>(bar) * plan.stepsPerBar()),
                            [&grains, scan](double time) {
                                grains.set_scan_position(scan);
                                grains.trigger_with_velocity(time, 0.8f);
                            }});
        }
        canvas.play(grains, cues, 0.5f, kCloudPans[side]);
    }
    return canvas.folded();
}

}  // namespace velmo::local_studio::music
