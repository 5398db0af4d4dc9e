#include <algorithm>
#include <array>
#include <cmath>

#include "PartCanvas.h"
#include "Parts.h"
#include "instruments/granulator.h"

namespace velmo::local_studio::music {
namespace {

using instruments::granulator::Granulator;
using instruments::granulator::GranulatorConfig;
using instruments::granulator::SampleBuffer;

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
    constexpr std::array<float, 3> kOctaves{0.5f, 0.75f, 0.25f};  // unison, an octave up, an octave down
    cloud.pitch = kOctaves[static_cast<std::size_t>(choiceOf(plan.choices.sound + plan.choices.octave, 3))];
    cloud.drive = words.drive > 0 ? 0.5f : 0.0f;
    return cloud;
}

std::vector<float> monoOf(const StereoAudio& audio) {
    std::vector<float> mono(audio.frames());
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        mono[frame] = 0.5f * (audio.interleaved[2 * frame] + audio.interleaved[2 * frame + 1]);
    }
    return mono;
}

}  // namespace

StereoAudio renderTexture(const Plan& plan, const PromptWords& words) {
    PromptWords padWords = words;
    padWords.keys = KeysSound::pad;
    const std::vector<float> pad = monoOf(renderChords(plan, padWords));
    PartCanvas canvas(plan.frames, plan.sampleRate);
    canvas.add(pad, 0.5f, 0.0f);
    auto source = SampleBuffer::from_mono(pad, static_cast<float>(plan.sampleRate)).buffer;
    if (!source) {
        return canvas.folded();
    }
    Granulator grains(cloudOf(plan, words), source, static_cast<float>(plan.sampleRate));
    // The pattern choice steers the grains too, so variations of a texture scatter them differently.
    grains.set_seed(static_cast<std::uint32_t>(plan.seed) ^
                    (0x9E3779B9u * static_cast<std::uint32_t>(plan.choices.pattern)));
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
    canvas.play(grains, cues, 0.7f, 0.0f);
    return canvas.folded();
}

}  // namespace velmo::local_studio::music
