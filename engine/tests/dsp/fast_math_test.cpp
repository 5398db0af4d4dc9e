// The fast arctangent and tanh: their largest error against the C library, measured over a sweep that
// touches every binade of the float range, and their answers at the ends (infinities, NaN, signed zero).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/fast_math.h"

namespace velmo::dsp::fast_math {
namespace {

constexpr double kMaxError = 2e-6;
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Approximation {
    const char* name;
    float (*fast)(float);
    double (*exact)(double);
};

const Approximation kApproximations[] = {
    {"atan", [](float x) { return fast_math::atan(x); }, [](double x) { return std::atan(x); }},
    {"tanh", [](float x) { return fast_math::tanh(x); }, [](double x) { return std::tanh(x); }},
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
    constexpr float kHalfPi = 1.5707963267948966f;
    EXPECT_NEAR(fast_math::atan(kInf), kHalfPi, 1e-7);
    EXPECT_NEAR(fast_math::atan(-kInf), -kHalfPi, 1e-7);
    EXPECT_EQ(fast_math::tanh(kInf), 1.0f);
    EXPECT_EQ(fast_math::tanh(-kInf), -1.0f);
    EXPECT_EQ(fast_math::tanh(100.0f), 1.0f);
    for (const Approximation& f : kApproximations) {
        EXPECT_TRUE(std::isnan(f.fast(std::numeric_limits<float>::quiet_NaN()))) << f.name;
        // Odd functions: zero keeps its sign, so a silent signal stays exactly silent.
        EXPECT_EQ(f.fast(0.0f), 0.0f) << f.name;
        EXPECT_TRUE(std::signbit(f.fast(-0.0f))) << f.name;
        EXPECT_EQ(f.fast(-0.3f), -f.fast(0.3f)) << f.name;
    }
}

}  // namespace
}  // namespace velmo::dsp::fast_math
