#include "Air.h"

#include <cmath>
#include <numbers>

#include "SeededRandom.h"

namespace velmo::local_studio::music {
namespace {

// Noise high-passed twice at 4.5 kHz, at about two thirds of the part's level: some 5 % of its energy, air a
// listener hears above the notes without it becoming a hiss of its own.
constexpr double kAirFromHz = 4500.0;
constexpr double kAirShare = 0.7;
// The level follows the part within 5 ms, fast enough for a grain's rise and fall.
constexpr double kFollowSeconds = 0.005;

}  // namespace

void addAir(StereoAudio& part, std::uint64_t seed) {
    const double rate = part.sampleRate;
    const double highPass = std::exp(-2.0 * std::numbers::pi * kAirFromHz / rate);
    const double follow = 1.0 - std::exp(-1.0 / (kFollowSeconds * rate));
    for (std::size_t side = 0; side < 2; ++side) {
        SeededRandom chance(seed ^ (0xA1Bull + side));
        double level = 0.0, first = 0.0, second = 0.0, previous = 0.0, previousFirst = 0.0;
        for (std::size_t frame = 0; frame < part.frames(); ++frame) {
            float& sample = part.interleaved[2 * frame + side];
            level += follow * (std::fabs(sample) - level);
            // Two one-pole high-passes: y = a (y + x − x₋₁).
            const double noise = 2.0 * chance.unit() - 1.0;
            first = highPass * (first + noise - previous);
            previous = noise;
            second = highPass * (second + first - previousFirst);
            previousFirst = first;
            sample += static_cast<float>(kAirShare * 2.0 * level * second);
        }
    }
}

}  // namespace velmo::local_studio::music
