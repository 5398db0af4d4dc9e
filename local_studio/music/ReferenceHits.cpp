#include "ReferenceHits.h"

#include <algorithm>
#include <cmath>

#include "SourceSignal.h"

namespace velmo::local_studio::music {
namespace {

// Envelope hops of about 5 ms; an onset is a hop 5 dB louder than the loudest of the four before it, at
// least 1/20 of the loudest hop, and 60 ms after the last onset.
constexpr double kHopSeconds = 0.005;
constexpr double kRise = 1.8;
constexpr double kFloor = 0.05;
constexpr double kGapSeconds = 0.06;
constexpr std::size_t kLookBack = 4;
// What counts as low and high when an onset's band is decided, over its first 60 ms: low when a third of
// the energy lies below 150 Hz, high when a third lies above 4 kHz.
constexpr double kLowTop = 150.0;
constexpr double kHighBottom = 4000.0;
constexpr double kBandSeconds = 0.06;
constexpr double kBandShare = 0.33;

double energy(const std::vector<float>& interleaved, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t index = 2 * from; index < std::min(2 * to, interleaved.size()); ++index) {
        sum += static_cast<double>(interleaved[index]) * interleaved[index];
    }
    return sum;
}

int bandOf(const StereoAudio& reference, const std::vector<float>& low, const std::vector<float>& belowHigh,
           std::size_t frame) {
    const std::size_t end = frame + static_cast<std::size_t>(kBandSeconds * reference.sampleRate);
    const double total = energy(reference.interleaved, frame, end);
    if (total <= 0.0) {
        return 1;
    }
    double high = 0.0;
    for (std::size_t index = 2 * frame; index < std::min(2 * end, belowHigh.size()); ++index) {
        const double above = static_cast<double>(reference.interleaved[index]) - belowHigh[index];
        high += above * above;
    }
    if (energy(low, frame, end) / total > kBandShare) {
        return 0;
    }
    return high / total > kBandShare ? 2 : 1;
}

}  // namespace

std::vector<Hit> hitsOf(const StereoAudio& reference) {
    const auto hop = std::max<std::size_t>(1, static_cast<std::size_t>(kHopSeconds * reference.sampleRate));
    const std::size_t hops = reference.frames() / hop;
    std::vector<double> level(hops);
    for (std::size_t index = 0; index < hops; ++index) {
        level[index] = std::sqrt(energy(reference.interleaved, index * hop, (index + 1) * hop) /
                                 static_cast<double>(hop));
    }
    const double loudest = level.empty() ? 0.0 : *std::max_element(level.begin(), level.end());
    if (loudest <= 0.0) {
        return {};
    }
    const std::vector<float> low = lowPassed(lowPassed(reference.interleaved, kLowTop, reference.sampleRate),
                                             kLowTop, reference.sampleRate);
    const std::vector<float> belowHigh = lowPassed(reference.interleaved, kHighBottom, reference.sampleRate);
    const auto gap = static_cast<std::size_t>(kGapSeconds * reference.sampleRate);
    std::vector<Hit> hits;
    for (std::size_t index = 0; index < hops; ++index) {
        double before = 0.0;
        for (std::size_t back = 1; back <= std::min(index, kLookBack); ++back) {
            before = std::max(before, level[index - back]);
        }
        if (level[index] < kFloor * loudest || level[index] < kRise * before) {
            continue;
        }
        // The attack starts in this hop or the one before: at the first sample a quarter as loud as the hop's
        // loudest.
        const std::size_t from = (index > 0 ? index - 1 : 0) * hop;
        const std::size_t to = (index + 1) * hop;
        float loudestSample = 0.0f;
        for (std::size_t i = 2 * from; i < 2 * to; ++i) {
            loudestSample = std::max(loudestSample, std::fabs(reference.interleaved[i]));
        }
        std::size_t frame = from;
        while (frame + 1 < to &&
               std::max(std::fabs(reference.interleaved[2 * frame]),
                        std::fabs(reference.interleaved[2 * frame + 1])) < 0.25f * loudestSample) {
            ++frame;
        }
        if (!hits.empty() && frame < hits.back().frame + gap) {
            continue;
        }
        const auto accent = static_cast<float>(std::clamp(level[index] / loudest * 1.5, 0.4, 1.0));
        hits.push_back({frame, accent, bandOf(reference, low, belowHigh, frame)});
    }
    return hits;
}

}  // namespace velmo::local_studio::music
