#include "WornSurface.h"

#include <cmath>

#include "SeededRandom.h"
#include "dsp/one_pole.h"

namespace velmo::local_studio::music {
namespace {

// The hiss: white noise between 300 Hz and 9 kHz (a record's rumble and the stylus's top left out).
constexpr double kHissLevel = 0.006;
constexpr double kHissLowHz = 300.0;
constexpr double kHissHighHz = 9000.0;
// Dust: about twenty small ticks a second on each side, a louder pop about once a second; each a burst of
// a millisecond or so that rings down through the stylus's resonance.
constexpr double kTicksPerSecond = 20.0;
constexpr double kPopsPerSecond = 1.0;
constexpr double kTickLevel = 0.03;
constexpr double kPopLevel = 0.1;
constexpr double kClickSeconds = 0.0008;

}  // namespace

StereoAudio wornSurface(std::size_t frames, double sampleRate, std::uint64_t seed) {
    StereoAudio surface;
    surface.sampleRate = sampleRate;
    surface.interleaved.assign(2 * frames, 0.0f);
    const double low = dsp::one_pole_coefficient(kHissLowHz, sampleRate);
    const double high = dsp::one_pole_coefficient(kHissHighHz, sampleRate);
    const double tickChance = kTicksPerSecond / sampleRate;
    const double popChance = kPopsPerSecond / sampleRate;
    const double clickDecay = std::exp(-1.0 / (kClickSeconds * sampleRate));
    for (std::size_t side = 0; side < 2; ++side) {
        SeededRandom chance(seed ^ (0xC7AC41Eull + side));
        double smooth = 0.0, rumble = 0.0, click = 0.0;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            const double noise = 2.0 * chance.unit() - 1.0;
            smooth += high * (noise - smooth);
            rumble += low * (smooth - rumble);
            double sample = kHissLevel * (smooth - rumble);
            const double roll = chance.unit();
            if (roll < popChance) {
                click += (chance.chance(0.5) ? 1.0 : -1.0) * kPopLevel * (0.5 + 0.5 * chance.unit());
            } else if (roll < popChance + tickChance) {
                click += (chance.chance(0.5) ? 1.0 : -1.0) * kTickLevel * chance.unit();
            }
            sample += click;
            click *= clickDecay;
            surface.interleaved[2 * frame + side] = static_cast<float>(sample);
        }
    }
    return surface;
}

}  // namespace velmo::local_studio::music
