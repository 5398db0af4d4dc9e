#include "ToneShaping.h"

#include <algorithm>
#include <cmath>

#include "SourceSignal.h"

namespace velmo::local_studio::music {
namespace {

// Brighter lifts what lies above 2 kHz; darker pours the audio through a low-pass at 900 Hz; cleaner
// takes the edge above 5 kHz off; drive pushes it into a tanh curve up to nine times harder.
constexpr double kBrightFrom = 2000.0;
constexpr double kDarkCutoff = 900.0;
constexpr double kCleanCutoff = 5000.0;
constexpr double kMostDrive = 8.0;

void blend(std::vector<float>& samples, const std::vector<float>& toward, float amount) {
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] += amount * (toward[index] - samples[index]);
    }
}

}  // namespace

StereoAudio reshaped(const StereoAudio& audio, const PromptWords& words, double amount) {
    StereoAudio shaped = audio;
    const auto share = static_cast<float>(std::clamp(amount, 0.0, 1.0));
    std::vector<float>& samples = shaped.interleaved;
    if (words.brightness > 0) {
        const std::vector<float> low = lowPassed(samples, kBrightFrom, audio.sampleRate);
        for (std::size_t index = 0; index < samples.size(); ++index) {
            samples[index] += 1.5f * share * (samples[index] - low[index]);
        }
    } else if (words.brightness < 0) {
        blend(samples,
              lowPassed(lowPassed(samples, kDarkCutoff, audio.sampleRate), kDarkCutoff, audio.sampleRate),
              share);
    }
    if (words.drive > 0) {
        const float peak = peakOf(samples);
        const auto push = static_cast<float>(1.0 + kMostDrive * share);
        if (peak > 0.0f) {
            for (float& sample : samples) {
                sample = std::tanh(push * sample / peak) * peak / std::tanh(push);
            }
        }
    } else if (words.drive < 0) {
        blend(samples, lowPassed(samples, kCleanCutoff, audio.sampleRate), share);
    }
    return shaped;
}

}  // namespace velmo::local_studio::music
