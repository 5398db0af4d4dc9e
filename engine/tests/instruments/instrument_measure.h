#pragma once

// Measurements the instrument tests share: rendering an instrument at the host's running time, finding the
// strongest frequency in a band, and following a signal's level window by window.

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "support/signals.h"

namespace velmo::test {

// The host's running time of sample `index`: index / rate, so a render split into blocks sees the same
// times as one rendered whole.
inline double time_of(std::size_t index, double sample_rate) {
    return static_cast<double>(index) / sample_rate;
}

// Renders `frames` samples of tick(time); before sample i, `before(i)` may trigger or change the source.
template <class Source>
std::vector<float> render(Source& source, std::size_t frames, double sample_rate,
                          const std::function<void(std::size_t)>& before = {}) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        if (before) {
            before(i);
        }
        out[i] = source.tick(time_of(i, sample_rate));
    }
    return out;
}

// The frequency between low and high whose Goertzel amplitude is largest: a coarse scan, then a fine one
// around the best coarse bin. The signal is Hann-windowed first, so the leakage of a decaying or truncated
// note does not pull the peak aside.
inline double dominant_frequency(const std::vector<float>& signal, double sample_rate, double low,
                                 double high) {
    std::vector<float> windowed(signal.size());
    const double n = static_cast<double>(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        windowed[i] =
            static_cast<float>(signal[i] * (0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / n)));
    }
    const auto scan = [&](double from, double to, int steps) {
        double best = from;
        double best_amplitude = -1.0;
        for (int i = 0; i <= steps; ++i) {
            const double f = from + (to - from) * i / steps;
            const double amplitude = goertzel_amplitude(windowed, f, sample_rate);
            if (amplitude > best_amplitude) {
                best_amplitude = amplitude;
                best = f;
            }
        }
        return best;
    };
    const int steps = 400;
    const double coarse = scan(low, high, steps);
    const double width = (high - low) / steps;
    return scan(coarse - width, coarse + width, 200);
}

// Peak magnitude of each consecutive window.
inline std::vector<double> window_peaks(const std::vector<float>& signal, std::size_t begin, std::size_t end,
                                        std::size_t window) {
    std::vector<double> peaks;
    for (std::size_t start = begin; start + window <= end; start += window) {
        peaks.push_back(peak(signal.data() + start, window));
    }
    return peaks;
}

inline double midi_frequency(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

}  // namespace velmo::test
