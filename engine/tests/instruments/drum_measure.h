#pragma once

// Measurements the drum-voice tests share: rendering a voice at the host's running time, the pitch of a
// stretch of signal (also of a sweep, against a pitch law), where a hit ends, and how a hit's energy splits
// around a frequency.

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "support/signals.h"

namespace velmo::test {

constexpr double kRate = 44100.0;

inline double time_of(std::size_t index) {
    return static_cast<double>(index) / kRate;
}

// Renders `frames` samples; `before(i)` may trigger or change the voice before sample i.
template <class Voice>
std::vector<float> render(Voice& voice, std::size_t frames,
                          const std::function<void(std::size_t)>& before = {}) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        if (before) {
            before(i);
        }
        out[i] = voice.tick(time_of(i));
    }
    return out;
}

// Renders a hit triggered at sample 0 with `velocity`.
template <class Voice>
std::vector<float> hit(Voice& voice, std::size_t frames, float velocity = 1.0f) {
    return render(voice, frames, [&](std::size_t i) {
        if (i == 0) {
            voice.trigger_with_velocity(0.0, velocity);
        }
    });
}

inline std::vector<float> slice(const std::vector<float>& signal, double from_seconds, double to_seconds) {
    const auto from = static_cast<std::size_t>(from_seconds * kRate);
    const auto to = std::min(signal.size(), static_cast<std::size_t>(to_seconds * kRate));
    return {signal.begin() + static_cast<long>(from), signal.begin() + static_cast<long>(to)};
}

// The last index whose sample is not exactly 0, or −1.
inline long last_nonzero(const std::vector<float>& signal) {
    for (long i = static_cast<long>(signal.size()) - 1; i >= 0; --i) {
        if (signal[static_cast<std::size_t>(i)] != 0.0f) {
            return i;
        }
    }
    return -1;
}

// Rising zero crossings (interpolated, in seconds from the start of `signal` + `offset_seconds`).
inline std::vector<double> rising_crossings(const std::vector<float>& signal, double offset_seconds = 0.0) {
    std::vector<double> times;
    for (std::size_t i = 1; i < signal.size(); ++i) {
        const double a = signal[i - 1];
        const double b = signal[i];
        // A sample of exactly 0 counts as a crossing only when the signal goes on rising (silence after a
        // negative sample is no crossing).
        const bool rises = b > 0.0 || (b == 0.0 && i + 1 < signal.size() && signal[i + 1] > 0.0f);
        if (a < 0.0 && rises) {
            const double fraction = a / (a - b);
            times.push_back(offset_seconds + (static_cast<double>(i - 1) + fraction) / kRate);
        }
    }
    return times;
}

// The mean frequency of a (possibly sweeping) tone between its first and last rising crossing in the
// window, together with that span, so a pitch law can be averaged over exactly the same span.
struct MeasuredPitch {
    double frequency = 0.0;
    double from = 0.0;  // seconds
    double to = 0.0;
};

inline MeasuredPitch measure_pitch(const std::vector<float>& signal, double from_seconds, double to_seconds) {
    const auto crossings = rising_crossings(slice(signal, from_seconds, to_seconds), from_seconds);
    MeasuredPitch pitch;
    if (crossings.size() < 2) {
        return pitch;
    }
    pitch.from = crossings.front();
    pitch.to = crossings.back();
    pitch.frequency = static_cast<double>(crossings.size() - 1) / (pitch.to - pitch.from);
    return pitch;
}

// The mean of a pitch law f(t) over [from, to] (cycles ÷ time), integrated finely.
inline double mean_of_law(const std::function<double(double)>& law, double from, double to) {
    const int steps = 4000;
    const double dt = (to - from) / steps;
    double cycles = 0.0;
    for (int i = 0; i < steps; ++i) {
        cycles += law(from + (i + 0.5) * dt) * dt;
    }
    return cycles / (to - from);
}

// Share of the signal's energy above `split_hz`, from its discrete Fourier transform.
inline double energy_share_above(const std::vector<float>& signal, double split_hz) {
    const std::size_t n = signal.size();
    double above = 0.0;
    double total = 0.0;
    for (std::size_t k = 1; k < n / 2; ++k) {
        double re = 0.0;
        double im = 0.0;
        const double w = 2.0 * kPi * static_cast<double>(k) / static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i) {
            re += signal[i] * std::cos(w * static_cast<double>(i));
            im -= signal[i] * std::sin(w * static_cast<double>(i));
        }
        const double power = re * re + im * im;
        total += power;
        if (static_cast<double>(k) * kRate / static_cast<double>(n) > split_hz) {
            above += power;
        }
    }
    return total > 0.0 ? above / total : 0.0;
}

}  // namespace velmo::test
