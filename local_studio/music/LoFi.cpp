#include "LoFi.h"

#include <cmath>

#include "SourceSignal.h"

namespace velmo::local_studio::music {
namespace {

// 8 kHz twice over: the top of an old sampler's band and a worn tape's, dull but with the hats still heard
// above 5 kHz. 64 steps either side of zero against the part's peak: the grain of an 8-bit sample, audible
// on the tails without burying the hits.
constexpr double kTopHz = 8000.0;
constexpr float kSteps = 64.0f;
constexpr float kSqueeze = 2.0f;

}  // namespace

void wearDown(StereoAudio& part) {
    std::vector<float>& samples = part.interleaved;
    const float peak = peakOf(samples);
    if (peak <= 0.0f) {
        return;
    }
    // Sampled coarsely first, then heard through the worn playback's narrow top, which darkens the grain
    // along with the hits.
    for (float& sample : samples) {
        const float squeezed = std::tanh(kSqueeze * sample / peak) / std::tanh(kSqueeze);
        sample = peak * std::round(squeezed * kSteps) / kSteps;
    }
    samples = lowPassed(lowPassed(samples, kTopHz, part.sampleRate), kTopHz, part.sampleRate);
}

}  // namespace velmo::local_studio::music
