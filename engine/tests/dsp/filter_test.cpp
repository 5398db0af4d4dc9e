// Filters measured on real signals: steady-state sine gains (peak, −3 dB points, slopes), DC gain, resonance
// and stability at the ends of every parameter range. (Identical results when owners re-apply unchanged
// parameters at block boundaries are the shared typed test in block_independence_test.cpp.)

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/membrane_resonator.h"
#include "dsp/state_variable.h"
#include "dsp/state_variable_tpt.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::dsp {
namespace {

using test::goertzel_amplitude;
using test::kPi;

constexpr double kRate = 44100.0;
constexpr float kRateF = 44100.0f;
constexpr float kSqrtHalf = 0.70710678f;

// Steady-state gain for a unit sine: the filter (taken by value, so every call starts from its initial state)
// settles for 0.3 s, then the output's component at the input frequency is measured over one second.
template <typename Process>
double sine_gain(Process process, double frequency) {
    const std::size_t settle = 13230;
    const std::size_t measure = 44100;
    const auto input = test::sine(frequency, kRate, settle + measure);
    std::vector<float> output(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        output[i] = process(input[i]);
    }
    return goertzel_amplitude(output.data() + settle, measure, frequency, kRate);
}

// The frequency between lo and hi where the gain crosses `level`, by bisection on the logarithmic scale.
template <typename Process>
double crossing(Process process, double lo, double hi, double level) {
    const bool rising = sine_gain(process, lo) < level;
    for (int i = 0; i < 24; ++i) {
        const double mid = std::sqrt(lo * hi);
        const bool below = sine_gain(process, mid) < level;
        ((below == rising) ? lo : hi) = mid;
    }
    return std::sqrt(lo * hi);
}

template <typename Filter>
auto low_output(Filter filter) {
    return [filter](float x) mutable { return filter.process(x); };
}

// Biquads

TEST(BiquadBandpass, CoefficientsAtOneKilohertz) {
    BiquadBandpass filter(kRateF);
    filter.calculate_coefficients(1000.0f, 1.0f, 1.0f);
    const double omega = 2.0 * kPi * 1000.0 / kRate;
    EXPECT_NEAR(omega, 0.14248, 1e-5);
    const double b0 = std::sin(omega) / 2.0 / (1.0 + std::sin(omega) / 2.0);
    EXPECT_NEAR(filter.b0, b0, 1e-6);
    EXPECT_NEAR(filter.b0, 0.0663, 1e-4);
    EXPECT_EQ(filter.b1, 0.0f);
    EXPECT_EQ(filter.b2, -filter.b0);
}

TEST(BiquadBandpass, ClampsFrequencyAndQ) {
    BiquadBandpass clamped(kRateF);
    BiquadBandpass explicit_values(kRateF);
    clamped.calculate_coefficients(30000.0f, 0.0f, 1.0f);
    explicit_values.calculate_coefficients(20947.5f, 0.1f, 1.0f);
    EXPECT_EQ(clamped.b0, explicit_values.b0);
    EXPECT_EQ(clamped.a1, explicit_values.a1);
    EXPECT_EQ(clamped.a2, explicit_values.a2);
    // NaN parameters land on the lower bounds; a NaN gain counts as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    clamped.calculate_coefficients(nan, nan, 1.0f);
    explicit_values.calculate_coefficients(20.0f, 0.1f, 1.0f);
    EXPECT_EQ(clamped.a1, explicit_values.a1);
    clamped.calculate_coefficients(1000.0f, 1.0f, nan);
    EXPECT_EQ(clamped.b0, 0.0f);
}

TEST(BiquadBandpass, NeedsARateWithAFrequencyRange) {
    EXPECT_THROW(BiquadBandpass(40.0f), std::invalid_argument);
    EXPECT_THROW(BiquadBandpass(std::numeric_limits<float>::quiet_NaN()), std::invalid_argument);
    EXPECT_NO_THROW(BiquadBandpass(42.2f));
    // At a low rate the initial frequency is 0.475 × rate instead of 1 kHz.
    BiquadHighpass low_rate(1000.0f);
    BiquadHighpass reference(1000.0f);
    reference.calculate_coefficients(475.0f, 1.0f);
    EXPECT_EQ(low_rate.a1, reference.a1);
    EXPECT_THROW(BiquadHighpass(40.0f), std::invalid_argument);
}

TEST(BiquadBandpass, PeakGainIsQTimesGainAtTheCentre) {
    struct Case {
        float frequency, q, gain;
    };
    for (const Case c : {Case{1000.0f, 2.0f, 1.0f}, Case{5000.0f, 5.0f, 0.5f}, Case{200.0f, 0.7f, 2.0f}}) {
        BiquadBandpass filter(kRateF);
        filter.calculate_coefficients(c.frequency, c.q, c.gain);
        const auto process = low_output(filter);
        const double peak = c.q * c.gain;
        EXPECT_NEAR(sine_gain(process, c.frequency), peak, 0.01 * peak) << c.frequency;
        EXPECT_LT(sine_gain(process, c.frequency * 1.1), sine_gain(process, c.frequency)) << c.frequency;
        EXPECT_LT(sine_gain(process, c.frequency / 1.1), sine_gain(process, c.frequency)) << c.frequency;
        // −3 dB points: the design is the bilinear image of the analog band-pass s/Q / (s² + s/Q + 1), tuned
        // at the centre, so on the warped axis W = tan(π f / rate) the points are symmetric around the
        // centre (W_lo × W_hi = W_c²) and W_c / Q apart.
        const double level = peak * kSqrtHalf;
        const double lower = crossing(process, c.frequency / 8.0, c.frequency, level);
        const double upper = crossing(process, c.frequency, std::min(c.frequency * 8.0, 0.49 * kRate), level);
        const auto warped = [](double f) { return std::tan(kPi * f / kRate); };
        const double centre = warped(c.frequency);
        EXPECT_NEAR(warped(lower) * warped(upper) / (centre * centre), 1.0, 0.01) << c.frequency;
        EXPECT_NEAR((warped(upper) - warped(lower)) * c.q / centre, 1.0, 0.01) << c.frequency;
    }
}

TEST(BiquadHighpass, GainAtTheCornerIsQAndSlopeIsTwelveDecibelsPerOctave) {
    for (const float q : {kSqrtHalf, 1.0f, 5.0f}) {
        BiquadHighpass filter(kRateF);
        filter.calculate_coefficients(2000.0f, q);
        const auto process = low_output(filter);
        EXPECT_NEAR(sine_gain(process, 2000.0), q, 0.01 * q) << q;
        EXPECT_NEAR(sine_gain(process, 15000.0), 1.0, 0.05) << q;
        const double octave_ratio = sine_gain(process, 250.0) / sine_gain(process, 125.0);
        EXPECT_NEAR(test::to_db(octave_ratio), 12.0, 0.3) << q;
    }
    // Butterworth: −3 dB exactly at the corner.
    BiquadHighpass butterworth(kRateF);
    butterworth.calculate_coefficients(500.0f, kSqrtHalf);
    EXPECT_NEAR(crossing(low_output(butterworth), 100.0, 5000.0, kSqrtHalf), 500.0, 2.0);
}

TEST(BiquadHighpass, BlocksDirectCurrent) {
    BiquadHighpass filter(kRateF);
    filter.calculate_coefficients(100.0f, 1.0f);
    float y = 1.0f;
    for (int i = 0; i < 44100; ++i) {
        y = filter.process(1.0f);
    }
    EXPECT_NEAR(y, 0.0f, 1e-5);
}

// Membrane resonator

TEST(MembraneResonator, AppliesTheDefaultModesScaled) {
    const MembraneResonator resonator(kRateF);
    EXPECT_FLOAT_EQ(resonator.modes[0].gain, 275.0f * 0.0031f);
    EXPECT_NEAR(resonator.modes[0].gain, 0.8525f, 1e-6);
    EXPECT_FLOAT_EQ(resonator.modes[0].frequency, 165.0f);
    EXPECT_FLOAT_EQ(resonator.modes[0].q, 3.76f);
    EXPECT_FLOAT_EQ(resonator.modes[4].frequency, 326.0f);
    EXPECT_EQ(resonator.level, 0.0f);
}

TEST(MembraneResonator, UpdatingUnchangedParametersRecomputesNothing) {
    MembraneResonator resonator(kRateF);
    resonator.update_coefficients();
    // A marker in a mode's coefficient survives an update that finds nothing moved...
    resonator.modes[2].b0 = 123.0f;
    resonator.update_coefficients();
    EXPECT_EQ(resonator.modes[2].b0, 123.0f);
    // ...and a move below the thresholds (0.01 Hz, 0.001 in q and gain).
    auto params = resonator.mode_params;
    params[2].frequency += 0.005f;
    resonator.set_filter_params(params);
    EXPECT_EQ(resonator.modes[2].b0, 123.0f);
    // A real change recomputes the moved modes.
    resonator.set_q_scale(0.02f);
    EXPECT_NE(resonator.modes[2].b0, 123.0f);
    EXPECT_FLOAT_EQ(resonator.modes[2].q, 143.0f * 0.02f);
}

TEST(MembraneResonator, ScalesAreClamped) {
    MembraneResonator resonator(kRateF);
    resonator.set_gain_scale(1.0f);
    EXPECT_FLOAT_EQ(resonator.gain_scale, 0.1f);
    resonator.set_q_scale(0.0f);
    EXPECT_FLOAT_EQ(resonator.q_scale, 0.001f);
    resonator.set_gain_scale(0.0f);
    EXPECT_FLOAT_EQ(resonator.gain_scale, 0.0001f);
    resonator.set_q_scale(5.0f);
    EXPECT_FLOAT_EQ(resonator.q_scale, 1.0f);
    // Applied q stays within 0.1…100 whatever the raw value.
    EXPECT_FLOAT_EQ(resonator.modes[0].q, 100.0f);
}

TEST(MembraneResonator, RingsAtItsModesAndDiesAway) {
    MembraneResonator resonator(kRateF);
    std::vector<float> out(44100 * 2);
    out[0] = resonator.process(1.0f);
    for (std::size_t i = 1; i < out.size(); ++i) {
        out[i] = resonator.process(0.0f);
    }
    // The strongest partials of the impulse response are the modes, not the frequencies between them.
    const std::size_t window = 4410;
    EXPECT_GT(goertzel_amplitude(out.data(), window, 165.0, kRate),
              4.0 * goertzel_amplitude(out.data(), window, 600.0, kRate));
    EXPECT_GT(goertzel_amplitude(out.data(), window, 228.0, kRate),
              4.0 * goertzel_amplitude(out.data(), window, 1000.0, kRate));
    EXPECT_LE(test::peak(out), 1.0);
    // The level follower tracks the ringing and falls below the silence threshold once it has gone.
    EXPECT_LT(resonator.level, 1e-4f);
}

TEST(MembraneResonator, SaturatesInsteadOfExploding) {
    MembraneResonator resonator(kRateF);
    resonator.set_gain_scale(0.1f);
    resonator.set_q_scale(1.0f);
    const auto input = test::sine(165.0, kRate, 44100, 100.0);
    float worst = 0.0f;
    for (const float x : input) {
        worst = std::max(worst, std::fabs(resonator.process(x)));
    }
    EXPECT_LE(worst, 1.0f);
    EXPECT_GT(resonator.level, 0.5f);
}

// Chamberlin state-variable filter

TEST(StateVariableFilter, ClampsAndComputesItsCoefficients) {
    // Nyquist guard: 20 kHz at 44.1 kHz uses 2 sin(0.45 π) (at a Q high enough to be stable there).
    StateVariableFilter top(kRateF, 20000.0f, 1000.0f);
    EXPECT_NEAR(top.f_coefficient, 1.9754, 1e-4);
    StateVariableFilter clamped(kRateF, 5.0f, 0.1f);
    EXPECT_FLOAT_EQ(clamped.cutoff, 20.0f);
    EXPECT_FLOAT_EQ(clamped.q, 0.5f);
    EXPECT_FLOAT_EQ(clamped.damping, 2.0f);
    clamped.set_params(50000.0f, 4.0f);
    EXPECT_FLOAT_EQ(clamped.cutoff, 20000.0f);
    EXPECT_FLOAT_EQ(clamped.damping, 0.25f);
    // set_cutoff_freq ignores moves of 0.001 Hz or less.
    clamped.set_params(1000.0f, 2.0f);
    const float before = clamped.f_coefficient;
    clamped.set_cutoff_freq(1000.0005f);
    EXPECT_EQ(clamped.f_coefficient, before);
    EXPECT_FLOAT_EQ(clamped.cutoff, 1000.0f);
    clamped.set_cutoff_freq(2000.0f);
    EXPECT_GT(clamped.f_coefficient, before);
    EXPECT_THROW(StateVariableFilter(0.0f, 1000.0f, 1.0f), std::invalid_argument);
}

TEST(StateVariableFilter, DirectCurrentPassesTheLowPassOnly) {
    StateVariableFilter filter(kRateF, 800.0f, 2.0f);
    StateVariableOutputs out{};
    for (int i = 0; i < 44100; ++i) {
        out = filter.process(1.0f);
    }
    EXPECT_NEAR(out.low, 1.0f, 1e-4);
    EXPECT_NEAR(out.band, 0.0f, 1e-4);
    EXPECT_NEAR(out.high, 0.0f, 1e-4);
    EXPECT_NEAR(out.notch, 1.0f, 1e-4);
}

TEST(StateVariableFilter, BandPeakSitsAtTheNotch) {
    // Two passes per sample at one coefficient act like a filter at twice the rate: the resonance sits near
    // twice the nominal cutoff. The band-pass peak and the notch's null mark the same frequency.
    for (const float cutoff : {250.0f, 1000.0f, 3000.0f}) {
        StateVariableFilter filter(kRateF, cutoff, 4.0f);
        const auto band = [filter](float x) mutable { return filter.process(x).band; };
        const auto notch = [filter](float x) mutable { return filter.process(x).notch; };
        double best_band = 0.0;
        double band_frequency = 0.0;
        double least_notch = 1e9;
        double notch_frequency = 0.0;
        for (double f = cutoff; f <= 2.4 * cutoff; f *= 1.01) {
            const double b = sine_gain(band, f);
            const double n = sine_gain(notch, f);
            if (b > best_band) {
                best_band = b;
                band_frequency = f;
            }
            if (n < least_notch) {
                least_notch = n;
                notch_frequency = f;
            }
        }
        EXPECT_NEAR(band_frequency / notch_frequency, 1.0, 0.015) << cutoff;
        EXPECT_GT(band_frequency, 1.8 * cutoff) << cutoff;
        EXPECT_LT(band_frequency, 2.2 * cutoff) << cutoff;
        EXPECT_LT(least_notch, 0.05) << cutoff;
    }
}

TEST(StateVariableFilter, StaysStableOverItsWholeRange) {
    // Unguarded, the structure is unstable at high cutoffs and low Q (20 kHz at Q 0.5 blows up in samples).
    const auto noise = test::white_noise(22050, 3);
    for (const float cutoff : {20.0f, 1000.0f, 6000.0f, 10000.0f, 15000.0f, 20000.0f}) {
        for (const float q : {0.5f, 0.7071f, 1.0f, 5.0f, 10.0f, 100.0f}) {
            StateVariableFilter filter(kRateF, cutoff, q);
            double worst = 0.0;
            for (const float x : noise) {
                const auto out = filter.process(x);
                worst = std::max({worst, std::fabs(static_cast<double>(out.low)), std::fabs(double{out.band}),
                                  std::fabs(double{out.high})});
            }
            ASSERT_TRUE(std::isfinite(worst)) << cutoff << " " << q;
            // After the input stops the ringing decays.
            std::vector<float> tail(44100);
            for (auto& sample : tail) {
                sample = filter.process(0.0f).band;
            }
            EXPECT_LT(test::rms(tail.data() + 39690, 4410), test::rms(tail.data(), 4410) + 1e-20)
                << cutoff << " " << q;
            EXPECT_LT(worst, 50.0 * std::max(1.0f, q)) << cutoff << " " << q;
        }
    }
}

TEST(StateVariableFilter, SnareSettingsKeepTheirExactCoefficient) {
    // The stability guard leaves every preset of the snare's noise filter untouched (cutoff, quality).
    struct Case {
        float cutoff, q;
    };
    for (const Case c : {Case{5000.5f, 1.0035f}, Case{5545.0f, 0.975f}, Case{2971.0f, 4.775f},
                         Case{3000.7f, 2.001f}, Case{10000.0f, 10.0f}}) {
        const StateVariableFilter filter(kRateF, c.cutoff, c.q);
        EXPECT_EQ(filter.f_coefficient, 2.0f * std::sin(std::numbers::pi_v<float> * (c.cutoff / kRateF)))
            << c.cutoff;
    }
}

// Trapezoidal low-passes

TEST(KnobRangeTptLowpass, UnityGainAtDirectCurrent) {
    for (const float q : {0.5f, 0.7071f, 3.0f, 10.0f}) {
        StateVariableFilterTpt<KnobRangeClamping> filter(kRateF, 300.0f, q);
        float y = 0.0f;
        for (int i = 0; i < 44100; ++i) {
            y = filter.process(1.0f);
        }
        EXPECT_NEAR(y, 1.0f, 1e-5) << q;
    }
}

TEST(KnobRangeTptLowpass, CornerGainIsQ) {
    // At the corner the gain is exactly Q: −3 dB for Butterworth, +20 dB at the maximum resonance.
    for (const float cutoff : {100.0f, 1000.0f, 10000.0f}) {
        for (const float q : {kSqrtHalf, 2.0f, 10.0f}) {
            const StateVariableFilterTpt<KnobRangeClamping> filter(kRateF, cutoff, q);
            EXPECT_NEAR(sine_gain(low_output(filter), cutoff), q, 0.01 * q) << cutoff << " " << q;
        }
    }
    const StateVariableFilterTpt<KnobRangeClamping> butterworth(kRateF, 1500.0f, kSqrtHalf);
    EXPECT_NEAR(crossing(low_output(butterworth), 200.0, 10000.0, kSqrtHalf), 1500.0, 5.0);
}

TEST(KnobRangeTptLowpass, ResponseIsTheBilinearImageOfTheAnalogLowpass) {
    // 1 / (1 − W² + j k W) with W = tan(π f / rate) / tan(π cutoff / rate): unity below the corner, Q at it,
    // falling 12 dB per octave above it, and zero at Nyquist.
    for (const float q : {kSqrtHalf, 3.0f}) {
        const StateVariableFilterTpt<KnobRangeClamping> filter(kRateF, 2000.0f, q);
        const double corner = std::tan(kPi * 2000.0 / kRate);
        for (const double f : {100.0, 700.0, 1900.0, 2500.0, 4000.0, 8000.0, 16000.0}) {
            const double w = std::tan(kPi * f / kRate) / corner;
            const double expected = 1.0 / std::hypot(1.0 - w * w, w / q);
            EXPECT_NEAR(sine_gain(low_output(filter), f), expected, 0.01 * expected) << f << " q " << q;
        }
    }
}

TEST(KnobRangeTptLowpass, CutoffIsLimitedBelowNyquist) {
    // 20 kHz at 44.1 kHz is applied at 0.45 × rate = 19,845 Hz.
    const StateVariableFilterTpt<KnobRangeClamping> filter(kRateF, 30000.0f, kSqrtHalf);
    EXPECT_FLOAT_EQ(filter.cutoff, 20000.0f);
    EXPECT_NEAR(filter.g, std::tan(kPi * 19845.0 / kRate), 1e-3 * filter.g);
    EXPECT_NEAR(sine_gain(low_output(filter), 19845.0), kSqrtHalf, 0.01);
    EXPECT_THROW(StateVariableFilterTpt<KnobRangeClamping>(40.0f, 1000.0f, 1.0f), std::invalid_argument);
    EXPECT_THROW(StateVariableFilterTpt<KnobRangeClamping>(0.0f, 1000.0f, 1.0f), std::invalid_argument);
    EXPECT_NO_THROW(StateVariableFilterTpt<KnobRangeClamping>(44.5f, 1000.0f, 1.0f));
}

TEST(KnobRangeTptLowpass, SettersIgnoreTinyMovesAndClamp) {
    StateVariableFilterTpt<KnobRangeClamping> filter(kRateF, 1000.0f, 2.0f);
    const float g = filter.g;
    filter.set_params(1000.0005f, 2.0f);
    EXPECT_FLOAT_EQ(filter.cutoff, 1000.0f);
    EXPECT_EQ(filter.g, g);
    filter.set_params(5.0f, 50.0f);
    EXPECT_FLOAT_EQ(filter.cutoff, 20.0f);
    EXPECT_FLOAT_EQ(filter.q, 10.0f);
    filter.set_resonance(0.1f);
    EXPECT_FLOAT_EQ(filter.q, 0.5f);
    EXPECT_FLOAT_EQ(filter.k, 2.0f);
    filter.set_cutoff_freq(25000.0f);
    EXPECT_FLOAT_EQ(filter.cutoff, 20000.0f);
    // NaN keeps what is stored.
    filter.set_params(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(filter.cutoff, 20000.0f);
    EXPECT_FLOAT_EQ(filter.q, 0.5f);
}

TEST(NyquistTptLowpass, ClampsAsItsSetterSays) {
    StateVariableFilterTpt<NyquistClamping> filter(kRateF, 30000.0f, 0.1f);
    EXPECT_FLOAT_EQ(filter.cutoff, 20000.0f);  // the constructor stores up to 20 kHz…
    EXPECT_FLOAT_EQ(filter.q, 0.5f);
    EXPECT_NEAR(filter.g, std::tan(kPi * 19845.0 / kRate), 1e-3 * filter.g);
    filter.set_params(1000.0f, 1.0f);
    filter.set_params(20000.0f, 0.1f);
    EXPECT_FLOAT_EQ(filter.cutoff, 19845.0f);  // …the setter at most 0.45 × rate
    EXPECT_FLOAT_EQ(filter.q, 0.5f);
    filter.set_params(19845.0005f, 0.5f);
    EXPECT_FLOAT_EQ(filter.cutoff, 19845.0f);
    filter.set_params(1000.0f, 400.0f);  // no upper bound on q
    EXPECT_FLOAT_EQ(filter.q, 400.0f);
    EXPECT_THROW(StateVariableFilterTpt<NyquistClamping>(44.0f, 100.0f, 1.0f), std::invalid_argument);
}

TEST(NyquistTptLowpass, UnityAtDirectCurrentAndQAtTheCorner) {
    for (const float q : {kSqrtHalf, 4.0f, 30.0f}) {
        StateVariableFilterTpt<NyquistClamping> filter(kRateF, 700.0f, q);
        EXPECT_NEAR(sine_gain(low_output(filter), 700.0), q, 0.01 * q) << q;
        float y = 0.0f;
        for (int i = 0; i < 88200; ++i) {
            y = filter.process(1.0f);
        }
        EXPECT_NEAR(y, 1.0f, 1e-4) << q;
    }
}

TEST(TrapezoidalLowpasses, StableAtTheEdgesOfTheirRanges) {
    const auto noise = test::white_noise(44100, 5);
    for (const float cutoff : {20.0f, 20000.0f}) {
        for (const float q : {0.5f, 10.0f}) {
            StateVariableFilterTpt<KnobRangeClamping> resonant(kRateF, cutoff, q);
            StateVariableFilterTpt<NyquistClamping> tpt(kRateF, cutoff, q * 10.0f);
            double worst = 0.0;
            for (const float x : noise) {
                worst = std::max(
                    {worst, std::fabs(double{resonant.process(x)}), std::fabs(double{tpt.process(x)})});
            }
            EXPECT_TRUE(std::isfinite(worst));
            EXPECT_LT(worst, 400.0) << cutoff << " " << q;
        }
    }
}

// Shared behaviour

TEST(Filters, NonFiniteInputCountsAsSilence) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (const float x : bad) {
        BiquadBandpass bandpass(kRateF);
        BiquadHighpass highpass(kRateF);
        MembraneResonator resonator(kRateF);
        StateVariableFilter svf(kRateF, 1000.0f, 1.0f);
        StateVariableFilterTpt<KnobRangeClamping> resonant(kRateF, 1000.0f, 1.0f);
        StateVariableFilterTpt<NyquistClamping> tpt(kRateF, 1000.0f, 1.0f);
        float sum = 0.0f;
        for (int i = 0; i < 100; ++i) {
            const float in = i == 10 ? x : 0.5f;
            sum += bandpass.process(in) + highpass.process(in) + resonator.process(in) + svf.process(in).low +
                   resonant.process(in) + tpt.process(in);
        }
        EXPECT_TRUE(std::isfinite(sum));
    }
}

TEST(Filters, ProcessAndRetuneWithoutAllocating) {
    BiquadBandpass bandpass(kRateF);
    BiquadHighpass highpass(kRateF);
    MembraneResonator resonator(kRateF);
    StateVariableFilter svf(kRateF, 1000.0f, 1.0f);
    StateVariableFilterTpt<KnobRangeClamping> resonant(kRateF, 1000.0f, 1.0f);
    StateVariableFilterTpt<NyquistClamping> tpt(kRateF, 1000.0f, 1.0f);
    const auto noise = test::white_noise(4410, 4);
    float sum = 0.0f;
    test::AllocationScope scope;
    for (std::size_t i = 0; i < noise.size(); ++i) {
        const float sweep = 200.0f + static_cast<float>(i);
        bandpass.calculate_coefficients(sweep, 2.0f, 1.0f);
        highpass.calculate_coefficients(sweep, 2.0f);
        resonator.set_q_scale(0.01f + 1e-5f * static_cast<float>(i));
        svf.set_cutoff_freq(sweep);
        resonant.set_params(sweep, 2.0f);
        tpt.set_params(sweep, 2.0f);
        const float x = noise[i];
        sum += bandpass.process(x) + highpass.process(x) + resonator.process(x) + svf.process(x).low +
               resonant.process(x) + tpt.process(x);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace velmo::dsp
