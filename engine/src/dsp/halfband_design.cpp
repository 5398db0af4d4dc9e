#include "dsp/halfband_design.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace velmo::dsp {

namespace {

constexpr double kPi = std::numbers::pi;
// The theta-function series below converge like q^(m²) with q < 0.2; far fewer terms than this reach double
// precision, the cap only guards the loop.
constexpr int kMaxSeriesTerms = 64;
constexpr double kSeriesTolerance = 1e-30;

// The nome q = exp(−π K'/K) of the elliptic modulus k, from the classic rapidly converging series in
// e = ½ (1 − √k') / (1 + √k'), k' = √(1 − k²).
double nome_from_modulus(double k) {
    const double root_complement = std::pow(1.0 - k * k, 0.25);  // √k'
    const double e = 0.5 * (1.0 - root_complement) / (1.0 + root_complement);
    const double e4 = e * e * e * e;
    return e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
}

// Zero i (1…N) of the elliptic rational function of odd order n on the normalised frequency axis, from the
// Jacobi theta-function expansion of sn:
//   w = 2 q^¼ Σ_{m≥0} (−1)^m q^(m(m+1)) sin((2m+1) π i / n)  /  (1 + 2 Σ_{m≥1} (−1)^m q^(m²) cos(2 m π i /
//   n)).
double elliptic_zero(double q, int order, int i) {
    const double angle = kPi * static_cast<double>(i) / static_cast<double>(order);
    double numerator = 0.0;
    for (int m = 0; m < kMaxSeriesTerms; ++m) {
        const double term = std::pow(q, static_cast<double>(m * (m + 1))) * std::sin((2 * m + 1) * angle);
        numerator += (m % 2 == 0) ? term : -term;
        if (std::fabs(term) < kSeriesTolerance) {
            break;
        }
    }
    double denominator = 1.0;
    for (int m = 1; m < kMaxSeriesTerms; ++m) {
        const double term = std::pow(q, static_cast<double>(m * m)) * std::cos(2.0 * m * angle);
        denominator += 2.0 * ((m % 2 == 0) ? term : -term);
        if (std::fabs(term) < kSeriesTolerance) {
            break;
        }
    }
    return 2.0 * std::pow(q, 0.25) * numerator / denominator;
}

// The response of one path: the product of its sections (a + z⁻²) / (1 + a z⁻²) at z⁻² = z2.
std::complex<double> path_response(const std::vector<double>& coefficients, std::size_t first,
                                   std::complex<double> z2) {
    std::complex<double> response{1.0, 0.0};
    for (std::size_t i = first; i < coefficients.size(); i += 2) {
        const double a = coefficients[i];
        response *= (a + z2) / (1.0 + a * z2);
    }
    return response;
}

}  // namespace

std::vector<double> design(std::size_t coefficient_count, double transition_bandwidth) {
    if (coefficient_count == 0 || coefficient_count > 64) {
        throw std::invalid_argument("half-band design needs 1 to 64 coefficients");
    }
    if (!(transition_bandwidth > 0.0 && transition_bandwidth < 0.5)) {
        throw std::invalid_argument("half-band transition bandwidth must lie in (0, 0.5)");
    }
    const int order = static_cast<int>(coefficient_count) * 2 + 1;

    // A half-band's stop-band edge mirrors its pass-band edge about a quarter of the rate, so the elliptic
    // selectivity k = tan(ωp/2) / tan(ωs/2) collapses to tan²(ωp/2), with ωp = π/2 − π·tb.
    const double half_passband_edge = (1.0 - 2.0 * transition_bandwidth) * kPi / 4.0;
    const double tangent = std::tan(half_passband_edge);
    const double k = tangent * tangent;
    const double q = nome_from_modulus(k);

    std::vector<double> coefficients;
    coefficients.reserve(coefficient_count);
    for (int i = 1; i <= static_cast<int>(coefficient_count); ++i) {
        const double w = elliptic_zero(q, order, i);
        const double w2 = w * w;
        // Map the zero onto the all-pass coefficient of its section through the bilinear relation of the
        // half-band (the section's pole sits at z² = −a).
        const double x = std::sqrt((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        coefficients.push_back((1.0 - x) / (1.0 + x));
    }
    // The paths alternate through the sorted list; the structure's half-band property depends on it.
    std::sort(coefficients.begin(), coefficients.end());
    return coefficients;
}

const std::array<float, kOversamplerCoefficientCount>& oversampler_coefficients() {
    // Thread-safe one-time initialisation; owners construct their oversamplers on the control side, so the
    // design never runs on the render thread.
    static const std::array<float, kOversamplerCoefficientCount> coefficients = [] {
        const auto designed = design(kOversamplerCoefficientCount, kOversamplerTransitionBandwidth);
        std::array<float, kOversamplerCoefficientCount> result{};
        for (std::size_t i = 0; i < result.size(); ++i) {
            result[i] = static_cast<float>(designed[i]);
        }
        return result;
    }();
    return coefficients;
}

double magnitude(const std::vector<double>& coefficients, double frequency) {
    const double omega = 2.0 * kPi * frequency;
    const std::complex<double> z1 = std::polar(1.0, -omega);        // z⁻¹
    const std::complex<double> z2 = std::polar(1.0, -2.0 * omega);  // z⁻²
    const auto response =
        0.5 * (path_response(coefficients, 0, z2) + z1 * path_response(coefficients, 1, z2));
    return std::abs(response);
}

BandMeasure measure(const std::vector<double>& coefficients, double transition_bandwidth,
                    std::size_t grid_points) {
    const double passband_edge = 0.25 - transition_bandwidth / 2.0;
    const double stopband_edge = 0.25 + transition_bandwidth / 2.0;
    const std::size_t points = std::max<std::size_t>(grid_points, 2);
    double worst_stopband = 0.0;
    double worst_ripple = 0.0;
    for (std::size_t i = 0; i < points; ++i) {
        const double position = static_cast<double>(i) / static_cast<double>(points - 1);
        const double stop = magnitude(coefficients, stopband_edge + (0.5 - stopband_edge) * position);
        worst_stopband = std::max(worst_stopband, stop);
        const double pass = magnitude(coefficients, passband_edge * position);
        worst_ripple = std::max(worst_ripple, std::fabs(20.0 * std::log10(pass)));
    }
    return {-20.0 * std::log10(std::max(worst_stopband, 1e-300)), worst_ripple};
}

}  // namespace velmo::dsp
