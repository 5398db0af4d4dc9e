// The fast arctangent and tanh: their largest error against the C library, measured over a sweep that
// touches every binade of the float range, and their answers at the ends (infinities, NaN, signed zero).
// The fast exponential: its relative error over its whole range, and the low-pass coefficient built from it
// against the library's over every cutoff the filter takes at the usual rates.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "dsp/fast_math.h"

namespace velmo::dsp {
namespace {

constexpr double kMaxError = 2e-6;
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Approximation {
    const char* name;
    float (*fast)(float);
    double (*exact)(double);
};

const Approximation kApproximations[] = {
    {"atan", [](float x) { return dsp::atan(x); }, [](double x) { return std::atan(x); }},
    {"tanh", [](float x) { return dsp::tanh(x); }, [](double x) { return std::tanh(x); }},
};

// Every 997th bit pattern of the positive finite floats (about two million values, every binade many times
// over) and its negative twin, compared with the double-precision result.
TEST(FastMathTest, ErrorAgainstTheLibraryStaysWithinTwoMillionthsOverTheWholeRange) {
    const auto largest = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::max());
    for (const Approximation& f : kApproximations) {
        double worst = 0.0;
        float worst_at = 0.0f;
        for (std::uint32_t bits = 0; bits <= largest - 997; bits += 997) {
            const float x = std::bit_cast<float>(bits);
            for (const float signed_x : {x, -x}) {
                const double error = std::fabs(static_cast<double>(f.fast(signed_x)) - f.exact(signed_x));
                if (error > worst) {
                    worst = error;
                    worst_at = signed_x;
                }
            }
        }
        EXPECT_LE(worst, kMaxError) << f.name << " worst at " << worst_at;
    }
}

// Dense over the span the saturation curve and the filter stages spend nearly all their time in, where a
// coarse sweep could step over a fitting error's peak.
TEST(FastMathTest, ErrorStaysWithinTwoMillionthsDenselyAroundTheKnee) {
    for (const Approximation& f : kApproximations) {
        double worst = 0.0;
        for (int i = -400000; i <= 400000; ++i) {
            const float x = static_cast<float>(i) * 2.5e-5f;
            worst = std::fmax(worst, std::fabs(static_cast<double>(f.fast(x)) - f.exact(x)));
        }
        EXPECT_LE(worst, kMaxError) << f.name;
    }
}

TEST(FastMathTest, EndsOfTheRangeAndSpecialValues) {
    constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
    EXPECT_NEAR(dsp::atan(kInf), kHalfPi, 1e-7);
    EXPECT_NEAR(dsp::atan(-kInf), -kHalfPi, 1e-7);
    EXPECT_EQ(dsp::tanh(kInf), 1.0f);
    EXPECT_EQ(dsp::tanh(-kInf), -1.0f);
    EXPECT_EQ(dsp::tanh(100.0f), 1.0f);
    for (const Approximation& f : kApproximations) {
        EXPECT_TRUE(std::isnan(f.fast(std::numeric_limits<float>::quiet_NaN()))) << f.name;
        // Odd functions: zero keeps its sign, so a silent signal stays exactly silent.
        EXPECT_EQ(f.fast(0.0f), 0.0f) << f.name;
        EXPECT_TRUE(std::signbit(f.fast(-0.0f))) << f.name;
        EXPECT_EQ(f.fast(-0.3f), -f.fast(0.3f)) << f.name;
    }
}

// The lanes versions compute each lane exactly as the scalar ones, so a kernel may run either and get the
// same bits; the scaled tanh stays within a few float steps of scale × tanh, and the plain tanh never exceeds
// 1 (the filters rely on outputs within ±1) for any float where it approaches 1.
TEST(FastMathTest, LanesAgreeWithScalarAndScaledTanhFollowsTheScale) {
    std::uint32_t state = 1;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return std::bit_cast<float>((state >> 9) | 0x3f800000u) - 1.0f;  // 0…1
    };
    for (int i = 0; i < 100000; ++i) {
        const Lanes x = {20.0f * next() - 10.0f, 2.0f * next() - 1.0f, 1e6f * (next() - 0.5f), 0.1f * next()};
        const float scale = 3.0f * next();
        const Lanes scales = {scale, scale, scale, scale};
        const Lanes tanhs = dsp::tanh(x);
        const Lanes atans = dsp::atan(x);
        const Lanes scaled = dsp::scaled_tanh(scales, x);
        for (int lane = 0; lane < 4; ++lane) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(tanhs[lane]),
                      std::bit_cast<std::uint32_t>(dsp::tanh(x[lane])));
            ASSERT_EQ(std::bit_cast<std::uint32_t>(atans[lane]),
                      std::bit_cast<std::uint32_t>(dsp::atan(x[lane])));
            ASSERT_EQ(std::bit_cast<std::uint32_t>(scaled[lane]),
                      std::bit_cast<std::uint32_t>(dsp::scaled_tanh(scale, x[lane])));
            const double exact = scale * std::tanh(static_cast<double>(x[lane]));
            ASSERT_NEAR(scaled[lane], exact, 2e-6 * scale + 1e-30) << x[lane] << " scaled by " << scale;
        }
    }
    const Lanes specials = {kInf, -kInf, std::numeric_limits<float>::quiet_NaN(), -0.0f};
    const Lanes answers = dsp::tanh(specials);
    EXPECT_EQ(answers[0], 1.0f);
    EXPECT_EQ(answers[1], -1.0f);
    EXPECT_TRUE(std::isnan(answers[2]));
    EXPECT_TRUE(std::signbit(answers[3]));
    for (float x = 6.0f; x <= 10.0f; x = std::nextafter(x, 11.0f)) {
        ASSERT_LE(dsp::tanh(x), 1.0f) << x;
    }
}

// Relative to the result, since e^x spans the whole float range: within 3e-7 (about two float steps), for
// every 97th float of −87…88.
TEST(FastMathTest, ExponentialStaysWithinThreeTenMillionthsOfTheLibraryRelatively) {
    double worst = 0.0;
    float worst_at = 0.0f;
    for (const float sign : {1.0f, -1.0f}) {
        for (std::uint32_t bits = 0;; bits += 97) {
            const float x = sign * std::bit_cast<float>(bits);
            if (x > 88.0f || x < -87.0f) {
                break;
            }
            const double exact = std::exp(static_cast<double>(x));
            const double error = std::fabs(static_cast<double>(dsp::exp(x)) - exact) / exact;
            if (error > worst) {
                worst = error;
                worst_at = x;
            }
        }
    }
    EXPECT_LE(worst, 3e-7) << "worst at " << worst_at;
    EXPECT_EQ(dsp::exp(0.0f), 1.0f);
    EXPECT_TRUE(std::isnan(dsp::exp(std::numeric_limits<float>::quiet_NaN())));
}

// The low-pass filter's one-pole step 1 − e^(−2π fc / rate), for every cutoff 20 Hz…0.4 × rate in steps of
// 0.25 Hz: the fast exponential's step stays within 2e-7 of the library's (a 20 Hz cutoff's step is about
// 3e-3, so well under a ten-thousandth of it).
TEST(FastMathTest, LowpassCoefficientFromTheFastExponentialMatchesTheLibrarys) {
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
        double worst = 0.0;
        for (float cutoff = 20.0f; cutoff <= 0.4f * rate; cutoff += 0.25f) {
            const float argument = -kTwoPi * cutoff / rate;
            const double fast = 1.0 - static_cast<double>(dsp::exp(argument));
            const double exact = 1.0 - static_cast<double>(std::exp(argument));
            worst = std::fmax(worst, std::fabs(fast - exact));
        }
        EXPECT_LE(worst, 2e-7) << "rate " << rate;
    }
}

}  // namespace
}  // namespace velmo::dsp
