/*
 * Checks raw client audio, turns it into interleaved stereo, and offers the resampling, filtering
 * and peak measuring done on that form. sourceProblem comes first, because stereoOf divides by the
 * channel count without checking it. The functions keep no state between calls and return new
 * buffers, leaving their input as it was.
 */
#include "SourceSignal.h"

#include <algorithm>
#include <cmath>

#include "dsp/one_pole.h"

namespace velmo::local_studio::music {
namespace {

constexpr double kLowestRate = 8000.0;
constexpr double kHighestRate = 192000.0;
constexpr double kLongestSeconds = 180.0;

}  // namespace

std::optional<std::string> sourceProblem(const SourceAudio& source) {
    if (source.channels != 1 && source.channels != 2) {
        return "The audio must be mono or stereo.";
    }
    if (!std::isfinite(source.sampleRate) || source.sampleRate < kLowestRate ||
        source.sampleRate > kHighestRate) {
        return "The audio's sample rate must lie between 8 and 192 kHz.";
    }
    // The channel count is known to be 1 or 2 by now, so the divisions below cannot be by zero.
    const auto channels = static_cast<std::size_t>(source.channels);
    if (source.interleaved.empty() || source.interleaved.size() % channels != 0) {
        return "The audio holds no whole frames.";
    }
    // Compares frames, not samples: at 48 kHz the limit is 8,640,000 frames, and a clip of exactly
    // that length passes.
    if (static_cast<double>(source.interleaved.size() / channels) > kLongestSeconds * source.sampleRate) {
        return "The audio can last at most three minutes.";
    }
    return std::nullopt;
}

StereoAudio stereoOf(const SourceAudio& source) {
    const auto channels = static_cast<std::size_t>(source.channels);
    const std::size_t frames = source.interleaved.size() / channels;
    StereoAudio audio;
    audio.sampleRate = source.sampleRate;
    audio.interleaved.resize(2 * frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::size_t side = 0; side < 2; ++side) {
            const float sample = source.interleaved[frame * channels + std::min(side, channels - 1)];
            // One NaN let through would stay in lowPassed's running state and spoil every later
            // sample of that side.
            audio.interleaved[2 * frame + side] = std::isfinite(sample) ? sample : 0.0f;
        }
    }
    return audio;
}

StereoAudio fittedTo(const StereoAudio& audio, std::size_t frames, double sampleRate) {
    StereoAudio fitted;
    fitted.sampleRate = sampleRate;
    fitted.interleaved.assign(2 * frames, 0.0f);
    const std::size_t have = audio.frames();
    if (have == 0 || frames == 0) {
        return fitted;
    }
    // The ratio comes from the frame counts alone; sampleRate is only stamped on the result.
    // Stretching 4 frames to 8 gives 0.5, so output frame 3 reads position 1.5, halfway between
    // frames 1 and 2.
    const double ratio = static_cast<double>(have) / static_cast<double>(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const double position = static_cast<double>(frame) * ratio;
        const auto before = std::min(static_cast<std::size_t>(position), have - 1);
        // Past the last frame there is nothing to blend towards, so that frame is held.
        const std::size_t after = std::min(before + 1, have - 1);
        const auto fraction = static_cast<float>(position - static_cast<double>(before));
        for (std::size_t side = 0; side < 2; ++side) {
            const float a = audio.interleaved[2 * before + side];
            const float b = audio.interleaved[2 * after + side];
            fitted.interleaved[2 * frame + side] = a + (b - a) * fraction;
        }
    }
    return fitted;
}

std::vector<float> lowPassed(const std::vector<float>& interleaved, double cutoffHz, double sampleRate) {
    const auto coefficient = static_cast<float>(dsp::one_pole_coefficient(cutoffHz, sampleRate));
    std::vector<float> filtered(interleaved.size());
    float state[2] = {0.0f, 0.0f};
    for (std::size_t index = 0; index < interleaved.size(); ++index) {
        // Even indices are left and odd ones right, each with its own state. From 0, an input of 1
        // and a coefficient of 0.25 give 0.25, then 0.4375.
        float& y = state[index % 2];
        y += coefficient * (interleaved[index] - y);
        filtered[index] = y;
    }
    return filtered;
}

// The largest distance from zero in either direction, over both sides together; 0 for an empty
// buffer.
float peakOf(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (const float sample : samples) {
        peak = std::max(peak, std::fabs(sample));
    }
    return peak;
}

}  // namespace velmo::local_studio::music
