#pragma once

// What the render tools share: keeping a mix below full scale and writing it whole to a WAV file.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/wav_writer.h"

namespace velmo::tools {

// Scales the samples down so their peak is at most `ceiling`; returns the peak they had.
inline float limit_peak(std::vector<float>& samples, float ceiling) {
    float peak = 0.0f;
    for (const float sample : samples) {
        peak = std::max(peak, std::fabs(sample));
    }
    if (peak > ceiling) {
        const float scale = ceiling / peak;
        for (float& sample : samples) {
            sample *= scale;
        }
    }
    return peak;
}

// Writes interleaved float samples as a WAV file of the given sample format. On failure returns false with
// the reason in `error`.
inline bool write_wav(const std::string& path, const std::vector<float>& interleaved, int channels,
                      std::uint32_t sample_rate, engine::WavSampleFormat format, std::string& error) {
    engine::WavWriter file;
    std::optional<std::string> cause = file.create(path, channels, sample_rate, format);
    if (cause) {
        error = "cannot create " + path + ": " + *cause;
        return false;
    }
    cause = file.write(interleaved.data(), interleaved.size());
    if (!cause) {
        cause = file.finish();
    }
    if (cause) {
        error = "could not write " + path + ": " + *cause;
        return false;
    }
    return true;
}

}  // namespace velmo::tools
