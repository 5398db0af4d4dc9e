// The half-band design and the oversampler, measured: stop-band attenuation and pass-band flatness of each
// stage, the 2× and 4× round trips with and without a nonlinearity, DC gain, and exact silence after clear.
//
// Tones are measured on exact DFT bins (a whole number of cycles in the window) after the filters have
// settled, so the measurement itself leaks nothing and levels near −100 dB are real.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/halfband_design.h"
#include "dsp/oversampler.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::dsp {
namespace {

constexpr std::size_t kWindow = 4096;  // analysis window, in samples of the rate being analysed
constexpr std::size_t kSettle = 4096;  // samples discarded while the IIR filters settle

// Complex amplitude of DFT bin `bin` over kWindow samples starting at `start` (a unit sine on the bin gives
// magnitude 1).
std::complex<double> bin_amplitude(const std::vector<float>& samples, std::size_t start, std::size_t bin,
                                   std::size_t window = kWindow) {
    std::complex<double> sum{0.0, 0.0};
    for (std::size_t n = 0; n < window; ++n) {
        const double angle =
            -2.0 * test::kPi * static_cast<double>(bin * n % window) / static_cast<double>(window);
        sum += static_cast<double>(samples[start + n]) * std::polar(1.0, angle);
    }
    return sum * (2.0 / static_cast<double>(window));
}

double level_db(const std::vector<float>& samples, std::size_t start, std::size_t bin,
                std::size_t window = kWindow) {
    return test::to_db(std::abs(bin_amplitude(samples, start, bin, window)));
}

// A unit sine on bin `bin` of a window of `window` samples, long enough to settle and then be measured.
std::vector<float> bin_sine(std::size_t bin, std::size_t window, std::size_t frames) {
    return test::sine(static_cast<double>(bin), static_cast<double>(window), frames);
}

template <class Nonlinearity>
std::vector<float> run(Oversampler& oversampler, const std::vector<float>& input, Nonlinearity f) {
    std::vector<float> output(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        output[i] = oversampler.process(input[i], f);
    }
    return output;
}

const auto identity = [](float x) { return x; };

TEST(HalfBandDesign, OversamplerDesignMeetsItsBands) {
    const auto coefficients = dsp::design(8, 0.0343747);
    ASSERT_EQ(coefficients.size(), 8u);
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
        EXPECT_GT(coefficients[i], 0.0);
        EXPECT_LT(coefficients[i], 1.0);
        if (i > 0) {
            EXPECT_GT(coefficients[i], coefficients[i - 1]) << "ascending, so the two paths alternate";
        }
    }
    const auto bands = dsp::measure(coefficients, 0.0343747);
    EXPECT_GT(bands.stopband_attenuation_db, 90.0);
    EXPECT_LT(bands.passband_ripple_db, 1e-6);
    // Half-band symmetry: exactly −3 dB at a quarter of the rate, unity at DC, a zero at Nyquist.
    EXPECT_NEAR(dsp::magnitude(coefficients, 0.25), std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(dsp::magnitude(coefficients, 0.0), 1.0, 1e-12);
    EXPECT_LT(dsp::magnitude(coefficients, 0.5), 1e-12);

    // The filters run with the design rounded to float; that must not cost attenuation.
    const auto& rounded = dsp::oversampler_coefficients();
    const std::vector<double> as_double(rounded.begin(), rounded.end());
    EXPECT_GT(dsp::measure(as_double, 0.0343747).stopband_attenuation_db, 90.0);
}

TEST(HalfBandDesign, MoreSectionsOrAWiderTransitionBuyAttenuation) {
    const double narrow_short = dsp::measure(dsp::design(4, 0.05), 0.05).stopband_attenuation_db;
    const double narrow_long = dsp::measure(dsp::design(8, 0.05), 0.05).stopband_attenuation_db;
    const double wide_short = dsp::measure(dsp::design(4, 0.1), 0.1).stopband_attenuation_db;
    EXPECT_GT(narrow_short, 20.0);
    EXPECT_GT(narrow_long, narrow_short + 20.0);
    EXPECT_GT(wide_short, narrow_short + 10.0);
    for (const auto& coefficients : {dsp::design(1, 0.2), dsp::design(3, 0.02), dsp::design(12, 0.01)}) {
        EXPECT_NEAR(dsp::magnitude(coefficients, 0.25), std::sqrt(0.5), 1e-9);
    }
}

TEST(HalfBandDesign, RefusesImpossibleRequests) {
    EXPECT_THROW(dsp::design(0, 0.03), std::invalid_argument);
    EXPECT_THROW(dsp::design(8, 0.0), std::invalid_argument);
    EXPECT_THROW(dsp::design(8, 0.5), std::invalid_argument);
    EXPECT_THROW(dsp::design(8, std::nan("")), std::invalid_argument);
}

// Interpolation: a tone at bin k of the input rate comes out at bin k of a window twice as long, and its
// image (the zero-stuffing mirror about the input rate's Nyquist) at bin window − k must be gone.
TEST(HalfBandStages, InterpolatorIsFlatInThePassBandAndRemovesTheImage) {
    for (const std::size_t bin : {20u, 400u, 1000u, 1500u, 1800u, 1900u}) {  // up to 0.464 of the input rate
        SCOPED_TRACE(bin);
        const auto input = bin_sine(bin, kWindow, kSettle + kWindow);
        HalfBandInterpolator stage;
        std::vector<float> output;
        for (const float x : input) {
            float first = 0.0f;
            float second = 0.0f;
            stage.process(x, first, second);
            output.push_back(first);
            output.push_back(second);
        }
        const std::size_t start = 2 * kSettle;
        EXPECT_NEAR(level_db(output, start, bin, 2 * kWindow), 0.0, 1e-5) << "pass band";
        EXPECT_LT(level_db(output, start, kWindow - bin, 2 * kWindow), -90.0)
            << "image at the input rate minus the tone";
    }
}

// Decimation: a tone at bin k of the doubled rate keeps its level when it lies in the pass band, and is
// removed when it lies in the stop band (where it would fold to bin window − k of the output).
TEST(HalfBandStages, DecimatorIsFlatInThePassBandAndRejectsTheStopBand) {
    struct Case {
        std::size_t bin;  // of a 2 × kWindow window at the doubled rate
        bool passes;
    };
    const Case cases[] = {{30, true},    {900, true},   {1700, true},  {1900, true},  // pass band
                          {2200, false}, {2600, false}, {3300, false}, {4000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bin);
        const auto input = bin_sine(c.bin, 2 * kWindow, 2 * (kSettle + kWindow));
        HalfBandDecimator stage;
        std::vector<float> output;
        for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
            output.push_back(stage.process(input[i], input[i + 1]));
        }
        if (c.passes) {
            EXPECT_NEAR(level_db(output, kSettle, c.bin), 0.0, 1e-5);
        } else {
            EXPECT_LT(level_db(output, kSettle, kWindow - c.bin), -90.0);
        }
    }
}

TEST(Oversampler, RoundTripsAreFlatThroughThePassBand) {
    for (const std::uint8_t mode : {2, 4}) {
        for (const std::size_t bin : {10u, 300u, 900u, 1500u, 1850u}) {  // up to 0.452 of the rate
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " bin " << bin);
            Oversampler oversampler(mode);
            const auto output = run(oversampler, bin_sine(bin, kWindow, kSettle + kWindow), identity);
            EXPECT_NEAR(level_db(output, kSettle, bin), 0.0, 1e-5);
        }
    }
}

TEST(Oversampler, DcPassesAtUnityGain) {
    for (const std::uint8_t mode : {0, 2, 4}) {
        Oversampler oversampler(mode);
        const auto output = run(oversampler, std::vector<float>(3000, 0.25f), identity);
        EXPECT_NEAR(output.back(), 0.25f, 1e-6f) << "mode " << int(mode);
    }
}

TEST(Oversampler, ModeZeroIsTheBareNonlinearityWithoutDelay) {
    Oversampler oversampler(0);
    const auto input = test::white_noise(500, 3);
    const auto square = [](float x) { return x * x; };
    const auto output = run(oversampler, input, square);
    for (std::size_t i = 0; i < input.size(); ++i) {
        ASSERT_EQ(output[i], input[i] * input[i]) << i;
    }
}

TEST(Oversampler, ModesOtherThanZeroAndTwoRunFourfold) {
    const auto input = test::white_noise(2000, 11);
    const auto shaper = [](float x) { return std::tanh(3.0f * x); };
    Oversampler four(4);
    const auto expected = run(four, input, shaper);
    EXPECT_EQ(Oversampler().mode, 4);
    for (const std::uint8_t mode : {1, 3, 4, 8, 255}) {
        Oversampler oversampler(mode);
        EXPECT_EQ(oversampler.mode, mode) << "stored as given";
        EXPECT_EQ(oversampler.effective_mode(), 4);
        EXPECT_EQ(run(oversampler, input, shaper), expected) << "mode " << int(mode);
    }
    EXPECT_EQ(Oversampler(0).effective_mode(), 0);
    EXPECT_EQ(Oversampler(2).effective_mode(), 2);
}

// Harmonics a nonlinearity creates above the base Nyquist fold back as aliases at the base rate. Each case
// probes the bin where one harmonic folds to: without oversampling it is there at full strength; a mode whose
// rate holds the harmonic below its own Nyquist must remove it.
TEST(Oversampler, HarmonicsAboveNyquistDoNotFoldBack) {
    struct Case {
        const char* name;
        float (*shape)(float);
        std::size_t bin;        // input tone (unit sine) on this bin of kWindow
        std::size_t alias_bin;  // where the probed harmonic folds to at the base rate
        double harmonic;        // its amplitude (from the power-reduction formula of sinⁿ)
        std::uint8_t removed_by_mode;
    };
    const auto cube = [](float x) { return x * x * x; };
    const auto fifth = [](float x) { return x * x * x * x * x; };
    const auto seventh = [](float x) { return x * x * x * x * x * x * x; };
    const Case cases[] = {
        // 0.3 of the rate cubed: the 3rd harmonic at 0.9 folds to 0.1.
        {"cube, 2x", cube, 1229, 4096 - 3 * 1229, 0.25, 2},
        {"cube, 4x", cube, 1229, 4096 - 3 * 1229, 0.25, 4},
        // 0.27 to the fifth: the 5th harmonic at 1.35 folds to 0.35.
        {"fifth, 2x", fifth, 1106, 5 * 1106 - 4096, 1.0 / 16.0, 2},
        {"fifth, 4x", fifth, 1106, 5 * 1106 - 4096, 1.0 / 16.0, 4},
        // 0.23 to the seventh: the 7th harmonic at 1.61 lies above twice the rate's Nyquist, so only 4x
        // removes it; it folds to 0.39.
        {"seventh, 4x", seventh, 942, 2 * 4096 - 7 * 942, 1.0 / 64.0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = bin_sine(c.bin, kWindow, kSettle + kWindow);
        Oversampler bare(0);
        const double folded = std::abs(bin_amplitude(run(bare, input, c.shape), kSettle, c.alias_bin));
        EXPECT_NEAR(folded, c.harmonic, 1e-4) << "without oversampling the alias is there";

        Oversampler oversampler(c.removed_by_mode);
        const auto output = run(oversampler, input, c.shape);
        const double alias_db = level_db(output, kSettle, c.alias_bin);
        RecordProperty(std::string(c.name) + " alias dBFS", std::to_string(alias_db));
        EXPECT_LT(alias_db - test::to_db(c.harmonic), -75.0) << "the alias is removed";
        EXPECT_LT(alias_db, -94.0) << "what remains lies below the filters' stop band";
        EXPECT_NEAR(std::abs(bin_amplitude(output, kSettle, c.bin)),
                    std::abs(bin_amplitude(run(bare, input, c.shape), kSettle, c.bin)), 1e-4)
            << "the fundamental keeps its level";
    }
    // And 2x alone does not reach the seventh harmonic's fold: it lands in the pass band of the last stage.
    const auto input = bin_sine(942, kWindow, kSettle + kWindow);
    Oversampler twofold(2);
    EXPECT_GT(level_db(run(twofold, input, seventh), kSettle, 2 * 4096 - 7 * 942),
              test::to_db(1.0 / 64.0) - 6.0);
}

// The nonlinearity must see the oversampled stream in time order, once per oversampled sample. A one-sample
// delay run as the "nonlinearity" is then a delay of 1/m base samples; any misordering would scramble the
// stream into images instead.
TEST(Oversampler, NonlinearitySeesTheOversampledStreamInOrder) {
    for (const std::uint8_t mode : {2, 4}) {
        SCOPED_TRACE(int(mode));
        constexpr std::size_t bin = 200;
        const auto input = bin_sine(bin, kWindow, kSettle + kWindow);
        Oversampler plain(mode);
        Oversampler delayed(mode);
        float held = 0.0f;
        int calls = 0;
        const auto delay = [&](float x) {
            ++calls;
            const float out = held;
            held = x;
            return out;
        };
        const auto reference = bin_amplitude(run(plain, input, identity), kSettle, bin);
        const auto shifted = bin_amplitude(run(delayed, input, delay), kSettle, bin);
        EXPECT_EQ(calls, static_cast<int>(input.size()) * mode);
        EXPECT_NEAR(std::abs(shifted), std::abs(reference), 1e-4);
        const double expected_phase = -2.0 * test::kPi * bin / kWindow / mode;
        EXPECT_NEAR(std::arg(shifted / reference), expected_phase, 1e-4);
    }
}

TEST(Oversampler, ClearLeavesExactSilence) {
    for (const std::uint8_t mode : {2, 4}) {
        Oversampler oversampler(mode);
        const auto noise = test::white_noise(1000, 5);
        run(oversampler, noise, [](float x) { return std::tanh(4.0f * x); });
        oversampler.clear();
        const auto output = run(oversampler, std::vector<float>(2000, 0.0f), identity);
        for (std::size_t i = 0; i < output.size(); ++i) {
            ASSERT_EQ(output[i], 0.0f) << "mode " << int(mode) << " sample " << i;
        }
    }
    // Without a clear the filters ring on: the clear is what silences them.
    Oversampler ringing(4);
    run(ringing, test::white_noise(1000, 5), identity);
    EXPECT_GT(test::peak(run(ringing, std::vector<float>(16, 0.0f), identity)), 1e-3);
}

TEST(Oversampler, ProcessingAndClearAllocateNothing) {
    Oversampler oversampler(4);
    const auto input = test::white_noise(4096, 9);
    float sum = 0.0f;
    test::AllocationScope scope;
    for (const std::uint8_t mode : {0, 2, 4}) {
        oversampler.mode = mode;
        oversampler.clear();
        for (const float x : input) {
            sum += oversampler.process(x, [](float v) { return v * (1.0f - 0.2f * v * v); });
        }
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace velmo::dsp
