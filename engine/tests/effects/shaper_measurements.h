#pragma once

// Spectral measurements for the distortion tests: a waveshaper fed a bin-exact sine produces energy at the
// sine's harmonics, and whatever lands anywhere else is aliasing (harmonics above Nyquist folded back).

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "support/signals.h"

namespace velmo::test {

// Frames in one analysis period; the test sine completes a whole number of cycles in it.
inline constexpr std::size_t kPeriod = 4096;

// The sine frequency that completes `bin` cycles in one analysis period.
inline double bin_frequency(std::size_t bin, double sample_rate) {
    return static_cast<double>(bin) * sample_rate / static_cast<double>(kPeriod);
}

// Power of every DFT bin 0…kPeriod/2 of one analysis period (a plain DFT: exact for a periodic block, and the
// tests only need it a few times).
inline std::vector<double> power_spectrum(const float* block) {
    std::vector<double> cosine(kPeriod);
    std::vector<double> sine_table(kPeriod);
    for (std::size_t i = 0; i < kPeriod; ++i) {
        const double angle = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(kPeriod);
        cosine[i] = std::cos(angle);
        sine_table[i] = std::sin(angle);
    }
    std::vector<double> power(kPeriod / 2 + 1);
    for (std::size_t bin = 0; bin <= kPeriod / 2; ++bin) {
        double re = 0.0;
        double im = 0.0;
        std::size_t index = 0;
        for (std::size_t n = 0; n < kPeriod; ++n) {
            re += block[n] * cosine[index];
            im -= block[n] * sine_table[index];
            index = (index + bin) % kPeriod;
        }
        power[bin] = (re * re + im * im) / (static_cast<double>(kPeriod) * kPeriod);
    }
    return power;
}

struct HarmonicContent {
    double fundamental = 0.0;  // power at the sine's own bin
    double harmonics = 0.0;    // power at its multiples below Nyquist (2nd and up)
    double even = 0.0;         // the even-numbered share of harmonics
    double aliases = 0.0;      // power everywhere else but DC
};

inline HarmonicContent split_by_harmonics(const std::vector<double>& power, std::size_t fundamental_bin) {
    HarmonicContent content;
    for (std::size_t bin = 1; bin < power.size(); ++bin) {
        if (bin % fundamental_bin != 0) {
            content.aliases += power[bin];
        } else if (bin == fundamental_bin) {
            content.fundamental += power[bin];
        } else {
            content.harmonics += power[bin];
            if ((bin / fundamental_bin) % 2 == 0) {
                content.even += power[bin];
            }
        }
    }
    return content;
}

// Runs `process` over a bin-exact sine long enough for every filter to settle, then splits the last period.
inline HarmonicContent measure_sine(const std::function<float(float)>& process, std::size_t fundamental_bin,
                                    double amplitude, double sample_rate = 44100.0) {
    const std::size_t settle = 4 * kPeriod;
    const std::vector<float> input =
        sine(bin_frequency(fundamental_bin, sample_rate), sample_rate, settle + kPeriod, amplitude);
    std::vector<float> output(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        output[i] = process(input[i]);
    }
    return split_by_harmonics(power_spectrum(output.data() + settle), fundamental_bin);
}

// Aliased power relative to the fundamental, in dB.
inline double alias_db(const HarmonicContent& content) {
    return 10.0 * std::log10(std::max(content.aliases, 1e-30) / content.fundamental);
}

// Harmonic power (2nd and up, below Nyquist) relative to the fundamental, in dB.
inline double harmonic_db(const HarmonicContent& content) {
    return 10.0 * std::log10(std::max(content.harmonics, 1e-30) / content.fundamental);
}

}  // namespace velmo::test
