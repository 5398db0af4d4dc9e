#pragma once

// Design of two-path polyphase all-pass half-band filters (the elliptic half-band of Valenzuela and
// Constantinides). The filter is H(z) = ½ (A0(z²) + z⁻¹ A1(z²)), each path a chain of first-order all-pass
// sections (a + z⁻²) / (1 + a z⁻²). Even-numbered coefficients (0, 2, 4, …) belong to path 0, odd-numbered
// ones to path 1. Runs once per process on the control side; nothing here is real-time code.

#include <array>
#include <cstddef>
#include <vector>

namespace velmo::dsp {

// Coefficients of an elliptic half-band low-pass with coefficient_count all-pass sections (order
// 2 × count + 1) whose transition band is transition_bandwidth wide, as a fraction of the rate the filter
// runs at, centred on a quarter of that rate: the pass band ends at 0.25 − tb/2, the stop band starts at
// 0.25 + tb/2. Returned in ascending order, each in (0, 1). Throws std::invalid_argument for a count of 0
// or a bandwidth outside (0, 0.5).
std::vector<double> design(std::size_t coefficient_count, double transition_bandwidth);

// The oversampler's design: 8 sections at a transition bandwidth of 0.0343747, computed on first use and
// kept for the life of the process.
inline constexpr std::size_t kOversamplerCoefficientCount = 8;
inline constexpr double kOversamplerTransitionBandwidth = 0.0343747;
const std::array<float, kOversamplerCoefficientCount>& oversampler_coefficients();

// |H| of the designed half-band at a frequency given as a fraction of the filter's rate (0…0.5), evaluated
// analytically from the coefficients.
double magnitude(const std::vector<double>& coefficients, double frequency);

// The response over the design's bands, sampled on a dense grid.
struct BandMeasure {
    double stopband_attenuation_db;  // smallest attenuation in 0.25 + tb/2 … 0.5 (positive dB)
    double passband_ripple_db;       // largest |gain in dB| in 0 … 0.25 − tb/2
};
BandMeasure measure(const std::vector<double>& coefficients, double transition_bandwidth,
                    std::size_t grid_points = 8192);

}  // namespace velmo::dsp
