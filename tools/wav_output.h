#pragma once

// What the render tools share: keeping a mix below full scale and writing it whole to a WAV file.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

// Writes interleaved samples in the given libsndfile format (SF_FORMAT_WAV | an encoding). On failure returns
// false with the reason in `error`.
inline bool write_wav(const std::string& path, const std::vector<float>& interleaved, int channels,
                      int sample_rate, int format, std::string& error) {
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = std::string("cannot create ") + path + ": " + sf_strerror(nullptr);
        return false;
    }
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    const bool closed = sf_close(file) == 0;
    if (!written || !closed) {
        error = "could not write " + path;
        return false;
    }
    return true;
}

}  // namespace velmo::tools
