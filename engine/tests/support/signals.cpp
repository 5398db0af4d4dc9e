/*
 * Makes the test signals and takes the measurements that audio tests rely on: level, tone
 * amplitude, frequency, onset and decay, plus random block splits. The functions keep no state
 * between calls, so equal arguments give equal results within one build. Measurements accumulate
 * in double to keep float rounding out of long sums, and the vector overloads forward to the
 * pointer versions.
 */
#include "support/signals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace velmo::test {

std::vector<float> sine(double frequency, double sample_rate, std::size_t frames, double amplitude,
                        double phase) {
    std::vector<float> out(frames);
    const double step = 2.0 * kPi * frequency / sample_rate;
    for (std::size_t i = 0; i < frames; ++i) {
        // The phase, in radians, is computed from the index rather than accumulated, so rounding
        // errors don't build up over long signals.
        out[i] = static_cast<float>(amplitude * std::sin(phase + step * static_cast<double>(i)));
    }
    return out;
}

std::vector<float> impulse(std::size_t frames, std::size_t position, float amplitude) {
    std::vector<float> out(frames, 0.0f);
    // A position past the end leaves the signal silent instead of writing out of bounds.
    if (position < frames) {
        out[position] = amplitude;
    }
    return out;
}

std::vector<float> step(std::size_t frames, std::size_t position, float level) {
    std::vector<float> out(frames, 0.0f);
    for (std::size_t i = position; i < frames; ++i) {
        out[i] = level;
    }
    return out;
}

std::vector<float> white_noise(std::size_t frames, std::uint32_t seed, float amplitude) {
    // A local generator seeded per call makes the noise repeatable and independent of other tests.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-amplitude, amplitude);
    std::vector<float> out(frames);
    for (auto& sample : out) {
        sample = distribution(generator);
    }
    return out;
}

double rms(const float* samples, std::size_t count) {
    if (count == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(count));
}

double rms(const std::vector<float>& samples) {
    return rms(samples.data(), samples.size());
}

double peak(const float* samples, std::size_t count) {
    double result = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        // std::max keeps its first argument when the second is NaN, so NaN samples don't show in
        // the peak; all_finite is what detects them.
        result = std::max(result, std::fabs(static_cast<double>(samples[i])));
    }
    return result;
}

double peak(const std::vector<float>& samples) {
    return peak(samples.data(), samples.size());
}

double to_db(double linear) {
    // The floor keeps log10 away from zero: silence reads as -600 dB rather than minus infinity.
    return 20.0 * std::log10(std::max(linear, 1e-30));
}

double from_db(double db) {
    return std::pow(10.0, db / 20.0);
}

// Measures one frequency with the Goertzel recurrence, which needs just two state values instead
// of a full transform. The 2 / count scaling makes a sine of amplitude 0.5 read 0.5 when the span
// holds whole cycles; otherwise leakage shifts the reading.
double goertzel_amplitude(const float* samples, std::size_t count, double frequency, double sample_rate) {
    if (count == 0) {
        return 0.0;
    }
    const double omega = 2.0 * kPi * frequency / sample_rate;
    const double coefficient = 2.0 * std::cos(omega);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double real = s1 - s2 * std::cos(omega);
    const double imaginary = s2 * std::sin(omega);
    return 2.0 * std::sqrt(real * real + imaginary * imaginary) / static_cast<double>(count);
}

double goertzel_amplitude(const std::vector<float>& samples, double frequency, double sample_rate) {
    return goertzel_amplitude(samples.data(), samples.size(), frequency, sample_rate);
}

// Averages the period between the first and last upward crossings. At 44100 Hz, crossings at 10,
// 110 and 210 span two periods, giving 44100 * 2 / 200 = 441 Hz.
double zero_crossing_frequency(const float* samples, std::size_t count, double sample_rate) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            // Linear interpolation places the crossing between samples: from -0.25 to 0.75 the
            // fraction is -0.25 / -1.0 = 0.25.
            const double fraction = samples[i - 1] / (samples[i - 1] - samples[i]);
            const double position = static_cast<double>(i - 1) + fraction;
            if (first < 0.0) {
                first = position;
            } else {
                ++crossings;
            }
            last = position;
        }
    }
    // The first crossing only marks the start, so fewer than two crossings give no period and the
    // result is 0.
    if (crossings == 0) {
        return 0.0;
    }
    return sample_rate * crossings / (last - first);
}

double zero_crossing_frequency(const std::vector<float>& samples, double sample_rate) {
    return zero_crossing_frequency(samples.data(), samples.size(), sample_rate);
}

long first_index_above(const float* samples, std::size_t count, double threshold) {
    for (std::size_t i = 0; i < count; ++i) {
        if (std::fabs(static_cast<double>(samples[i])) > threshold) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

long first_index_above(const std::vector<float>& samples, double threshold) {
    return first_index_above(samples.data(), samples.size(), threshold);
}

// Time from the loudest window to the first later one more than drop_db below it, in steps of
// whole windows. At 44100 Hz, a loudest window at 4410 and a quiet one at 8820 give 0.1 s.
double decay_time(const std::vector<float>& samples, double sample_rate, double drop_db, std::size_t window) {
    // A zero window would never advance the loops below.
    if (samples.size() < window || window == 0) {
        return 0.0;
    }
    double loudest = 0.0;
    std::size_t loudest_at = 0;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        const double level = rms(samples.data() + start, window);
        if (level > loudest) {
            loudest = level;
            loudest_at = start;
        }
    }
    // A drop of 20 dB puts the threshold at a tenth of the loudest level.
    const double threshold = loudest * from_db(-drop_db);
    for (std::size_t start = loudest_at; start + window <= samples.size(); start += window) {
        if (rms(samples.data() + start, window) < threshold) {
            return static_cast<double>(start - loudest_at) / sample_rate;
        }
    }
    // The level never fell far enough, so this is the time left to the end, a lower bound on the
    // decay. Silent input ends here too, as no level is below zero.
    return static_cast<double>(samples.size() - loudest_at) / sample_rate;
}

bool all_finite(const float* samples, std::size_t count) {
    return std::all_of(samples, samples + count, [](float sample) { return std::isfinite(sample); });
}

bool all_finite(const std::vector<float>& samples) {
    return all_finite(samples.data(), samples.size());
}

// Splits total into random sizes from 1 to max_block that add up to exactly total; a zero total
// gives an empty list.
std::vector<std::size_t> uneven_blocks(std::size_t total, std::uint32_t seed, std::size_t max_block) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<std::size_t> distribution(1, std::max<std::size_t>(max_block, 1));
    std::vector<std::size_t> blocks;
    std::size_t done = 0;
    while (done < total) {
        // The last block is cut to fit: with 1000 frames, draws of 600 and 500 become 600 and 400.
        const std::size_t block = std::min(distribution(generator), total - done);
        blocks.push_back(block);
        done += block;
    }
    return blocks;
}

}  // namespace velmo::test
