// Prints the oversampler's half-band design: its coefficients, the response computed from them, and the
// response measured by running tones through the float filters the engine uses (each stage alone and the
// 2× and 4× round trips).
//
// Usage: halfband-report

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

#include "dsp/halfband_design.h"
#include "dsp/oversampler.h"

namespace {

using namespace velmo::dsp;

constexpr std::size_t kWindow = 4096;  // analysis window at the analysed rate
constexpr std::size_t kSettle = 4096;  // samples discarded while the filters settle

// Magnitude of DFT bin `bin` of `window` samples from `start`; a unit sine on the bin reads 1. Tones sit on
// exact bins so nothing leaks between them.
double bin_level(const std::vector<float>& samples, std::size_t start, std::size_t bin, std::size_t window) {
    std::complex<double> sum{0.0, 0.0};
    for (std::size_t n = 0; n < window; ++n) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(bin * n % window) / window;
        sum += static_cast<double>(samples[start + n]) * std::polar(1.0, angle);
    }
    return std::abs(sum) * 2.0 / static_cast<double>(window);
}

std::vector<float> tone(std::size_t bin, std::size_t window, std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        samples[n] = static_cast<float>(
            std::sin(2.0 * std::numbers::pi * static_cast<double>(bin * n % window) / window));
    }
    return samples;
}

double db(double linear) {
    return 20.0 * std::log10(std::max(linear, 1e-300));
}

struct Extremes {
    double worst_stop_db = -1000.0;  // highest stop-band level seen (dB)
    double worst_ripple_db = 0.0;    // largest pass-band deviation seen (dB)
};

// Bins of a window of `window` samples whose tone lies in the pass band / stop band of a stage running at
// that window's rate.
bool in_passband(std::size_t bin, std::size_t window) {
    return static_cast<double>(bin) / window < 0.25 - velmo::dsp::kOversamplerTransitionBandwidth / 2.0;
}

Extremes measure_decimator() {
    Extremes result;
    const std::size_t window = 2 * kWindow;  // at the doubled rate
    for (std::size_t bin = 16; bin < window / 2; bin += 61) {
        const bool pass = in_passband(bin, window);
        const bool stop =
            static_cast<double>(bin) / window > 0.25 + velmo::dsp::kOversamplerTransitionBandwidth / 2.0;
        if (!pass && !stop) {
            continue;
        }
        velmo::dsp::HalfBandDecimator stage;
        const auto input = tone(bin, window, 2 * (kSettle + kWindow));
        std::vector<float> output;
        for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
            output.push_back(stage.process(input[i], input[i + 1]));
        }
        if (pass) {
            result.worst_ripple_db =
                std::max(result.worst_ripple_db, std::fabs(db(bin_level(output, kSettle, bin, kWindow))));
        } else {
            result.worst_stop_db =
                std::max(result.worst_stop_db, db(bin_level(output, kSettle, kWindow - bin, kWindow)));
        }
    }
    return result;
}

Extremes measure_interpolator() {
    Extremes result;
    // A tone below 0.5 − tb of the input rate lies in the pass band at the doubled rate, and so does its
    // image's distance from the stop-band edge.
    for (std::size_t bin = 16;
         static_cast<double>(bin) / kWindow < 0.5 - velmo::dsp::kOversamplerTransitionBandwidth; bin += 61) {
        velmo::dsp::HalfBandInterpolator stage;
        const auto input = tone(bin, kWindow, kSettle + kWindow);
        std::vector<float> output;
        for (const float x : input) {
            float first = 0.0f;
            float second = 0.0f;
            stage.process(x, first, second);
            output.push_back(first);
            output.push_back(second);
        }
        result.worst_ripple_db =
            std::max(result.worst_ripple_db, std::fabs(db(bin_level(output, 2 * kSettle, bin, 2 * kWindow))));
        result.worst_stop_db =
            std::max(result.worst_stop_db, db(bin_level(output, 2 * kSettle, kWindow - bin, 2 * kWindow)));
    }
    return result;
}

double round_trip_ripple(std::uint8_t mode) {
    double worst = 0.0;
    for (std::size_t bin = 8;
         static_cast<double>(bin) / kWindow < 0.5 - velmo::dsp::kOversamplerTransitionBandwidth; bin += 53) {
        velmo::dsp::Oversampler oversampler(mode);
        const auto input = tone(bin, kWindow, kSettle + kWindow);
        std::vector<float> output(input.size());
        for (std::size_t i = 0; i < input.size(); ++i) {
            output[i] = oversampler.process(input[i], [](float x) { return x; });
        }
        worst = std::max(worst, std::fabs(db(bin_level(output, kSettle, bin, kWindow))));
    }
    return worst;
}

}  // namespace

int main() {
    const double bandwidth = velmo::dsp::kOversamplerTransitionBandwidth;
    const auto coefficients = velmo::dsp::design(velmo::dsp::kOversamplerCoefficientCount, bandwidth);
    const auto& used = velmo::dsp::oversampler_coefficients();

    std::printf("Half-band design: %zu all-pass coefficients, transition bandwidth %.7f\n",
                coefficients.size(), bandwidth);
    std::printf("  pass band 0 … %.6f, stop band %.6f … 0.5 (fractions of the stage's rate)\n\n",
                0.25 - bandwidth / 2.0, 0.25 + bandwidth / 2.0);
    std::printf("  #  path  coefficient (double)   as used (float)\n");
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
        std::printf("  %zu  %zu     %.15f      %.9f\n", i, i % 2, coefficients[i],
                    static_cast<double>(used[i]));
    }

    const auto exact = velmo::dsp::measure(coefficients, bandwidth, 65536);
    const std::vector<double> rounded(used.begin(), used.end());
    const auto as_float = velmo::dsp::measure(rounded, bandwidth, 65536);
    std::printf("\nResponse computed from the coefficients:\n");
    std::printf("  double coefficients: stop-band attenuation %.2f dB, pass-band ripple %.3g dB\n",
                exact.stopband_attenuation_db, exact.passband_ripple_db);
    std::printf("  float coefficients:  stop-band attenuation %.2f dB, pass-band ripple %.3g dB\n",
                as_float.stopband_attenuation_db, as_float.passband_ripple_db);

    const auto decimator = measure_decimator();
    const auto interpolator = measure_interpolator();
    std::printf("\nMeasured with tones through the float filters:\n");
    std::printf("  decimating stage:    stop-band attenuation %.2f dB, pass-band ripple %.3g dB\n",
                -decimator.worst_stop_db, decimator.worst_ripple_db);
    std::printf("  interpolating stage: image rejection %.2f dB, pass-band ripple %.3g dB\n",
                -interpolator.worst_stop_db, interpolator.worst_ripple_db);
    std::printf("  2x round trip:       pass-band ripple %.3g dB (to %.4f of the rate)\n",
                round_trip_ripple(2), 0.5 - bandwidth);
    std::printf("  4x round trip:       pass-band ripple %.3g dB (to %.4f of the rate)\n",
                round_trip_ripple(4), 0.5 - bandwidth);
    return 0;
}
