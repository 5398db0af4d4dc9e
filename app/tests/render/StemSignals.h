/*
 * Decodes a rendered file into separate left and right float samples, which the measuring
 * functions then take one channel at a time. Ranges are half-open frame indices whose end is
 * clamped to the sample count, so the default end means the whole channel.
 */
#pragma once

// Reading stems back and measuring them: libsndfile for the file, Goertzel for one frequency's level, RMS
// over a range.

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace velmo::render {

namespace rendertest {

struct StemFile {
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
    sf_count_t frames = 0;
    std::vector<float> left;
    std::vector<float> right;
};

inline std::optional<StemFile> readStem(const QString& path) {
    // libsndfile expects a zeroed format field when it opens a file for reading, hence the empty
    // braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (file == nullptr) {
        return std::nullopt;
    }
    StemFile stem;
    stem.format = info.format;
    stem.channels = info.channels;
    stem.sampleRate = info.samplerate;
    stem.frames = info.frames;
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    // Counts frames, not single samples, so the result compares directly with info.frames.
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    // Closed before the check so that the early return does not leak the handle.
    sf_close(file);
    if (read != info.frames || info.channels < 1) {
        return std::nullopt;
    }
    for (sf_count_t frame = 0; frame < info.frames; ++frame) {
        stem.left.push_back(interleaved[static_cast<std::size_t>(frame * info.channels)]);
        // Takes the last channel of the frame: in stereo, frame 3 reads samples 6 and 7, while in
        // mono both sides read the same sample.
        stem.right.push_back(
            interleaved[static_cast<std::size_t>(frame * info.channels + info.channels - 1)]);
    }
    return stem;
}

inline double rms(const std::vector<float>& samples, std::size_t begin = 0, std::size_t end = SIZE_MAX) {
    end = std::min(end, samples.size());
    if (end <= begin) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::size_t index = begin; index < end; ++index) {
        sum += static_cast<double>(samples[index]) * samples[index];
    }
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// The amplitude of one frequency over a range, by the Goertzel recurrence.
inline double toneAmplitude(const std::vector<float>& samples, double frequency, double sampleRate,
                            std::size_t begin = 0, std::size_t end = SIZE_MAX) {
    end = std::min(end, samples.size());
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t index = begin; index < end; ++index) {
        const double s0 = samples[index] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The squared magnitude at the chosen frequency, taken from the last two states alone.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A sine of amplitude A over N samples of whole periods has magnitude A × N / 2, so 0.1 over
    // 88,200 samples gives 4,410 and scales back to 0.1. Rounding can push a power near zero below
    // it, which the square root would turn into NaN.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(end - begin);
}

inline double decibels(double ratio) {
    // The floor keeps a ratio of zero finite, at -600 dB.
    return 20.0 * std::log10(std::max(ratio, 1e-30));
}

}  // namespace rendertest

}  // namespace velmo::render
