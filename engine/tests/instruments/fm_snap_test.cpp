// The FM snap voice measured on its output: the envelope's linear rise, exponential fall and hard stop, and
// the carrier's pitch without modulation.

#include "instruments/fm_snap.h"

#include <gtest/gtest.h>

#include <cmath>

#include "drum_measure.h"

namespace velmo::instruments {
namespace {

using test::kRate;

std::vector<float> play(FMSnapSynthesizer& voice, std::size_t frames) {
    voice.start(0.0);
    return test::render(voice, frames);
}

// With depth 0 the voice is a plain sine at the carrier under its envelope, so the envelope can be read
// from the ratio of the output to sin(phase).
TEST(FMSnapSynthesizer, RisesLinearlyFallsExponentiallyAndStops) {
    FMSnapSynthesizer voice(static_cast<float>(kRate), 0.002f, 0.1f, 1000.0f, 300.0f, 0.0f);
    voice.start(0.0);
    std::vector<float> envelope;
    std::size_t last_sound = 0;
    for (std::size_t i = 0; i < 6000; ++i) {
        const float out = voice.tick(test::time_of(i));
        const float carrier = std::sin(voice.phase());
        envelope.push_back(std::fabs(carrier) > 0.3f ? out / carrier : NAN);
        if (out != 0.0f) {
            last_sound = i;
        }
    }
    const auto at = [&](double seconds) {
        // The nearest sample where the carrier is far from zero.
        for (std::size_t d = 0; d < 40; ++d) {
            for (const long sign : {1L, -1L}) {
                const long i = static_cast<long>(seconds * kRate) + sign * static_cast<long>(d);
                if (i >= 0 && !std::isnan(envelope[static_cast<std::size_t>(i)])) {
                    return std::pair{static_cast<double>(i) / kRate, envelope[static_cast<std::size_t>(i)]};
                }
            }
        }
        return std::pair{seconds, NAN};
    };
    for (const double t : {0.0005, 0.001, 0.0015}) {
        const auto [when, level] = at(t);
        EXPECT_NEAR(level, when / 0.002, 1e-3) << t;
    }
    for (const double t : {0.012, 0.052, 0.102}) {
        const auto [when, level] = at(t);
        EXPECT_NEAR(level, std::exp(-(when - 0.002) / 0.1), 1e-3) << t;
    }
    EXPECT_NEAR(at(0.102).second, 0.368, 0.01);
    // Silent from the first tick after 102 ms.
    EXPECT_EQ(last_sound, static_cast<std::size_t>(std::floor(0.102 * kRate)));
    EXPECT_FALSE(voice.active());
}

TEST(FMSnapSynthesizer, WithoutDepthItIsAPlainSineAtTheCarrier) {
    FMSnapSynthesizer voice(static_cast<float>(kRate), 0.001f, 1.0f, 440.0f, 97.0f, 0.0f);
    const auto out = play(voice, 22050);
    EXPECT_NEAR(test::measure_pitch(out, 0.01, 0.5).frequency, 440.0, 0.05);
}

TEST(FMSnapSynthesizer, ModulationSweepsThePitch) {
    FMSnapSynthesizer plain(static_cast<float>(kRate), 0.001f, 1.0f, 800.0f, 5.0f, 0.0f);
    FMSnapSynthesizer swept(static_cast<float>(kRate), 0.001f, 1.0f, 800.0f, 5.0f, 400.0f);
    const auto a = play(plain, 22050);
    const auto b = play(swept, 22050);
    // The 5 Hz modulator pushes the pitch up during its first half cycle (0–100 ms).
    EXPECT_GT(test::measure_pitch(b, 0.02, 0.08).frequency,
              test::measure_pitch(a, 0.02, 0.08).frequency + 100.0);
    EXPECT_TRUE(test::all_finite(b));
}

TEST(FMSnapSynthesizer, InactiveUntilStarted) {
    FMSnapSynthesizer voice(static_cast<float>(kRate), 0.002f, 0.1f, 1000.0f, 300.0f, 50.0f);
    EXPECT_EQ(voice.tick(0.0), 0.0f);
    EXPECT_FALSE(voice.active());
}

TEST(FMSnapSynthesizer, RefusesUnusableSettings) {
    EXPECT_THROW(FMSnapSynthesizer(0.0f, 0.001f, 0.1f, 100.0f, 10.0f, 0.0f), std::invalid_argument);
    EXPECT_THROW(FMSnapSynthesizer(44100.0f, -0.001f, 0.1f, 100.0f, 10.0f, 0.0f), std::invalid_argument);
    EXPECT_THROW(FMSnapSynthesizer(44100.0f, 0.001f, 0.0f, 100.0f, 10.0f, 0.0f), std::invalid_argument);
    EXPECT_THROW(FMSnapSynthesizer(44100.0f, 0.001f, 0.1f, NAN, 10.0f, 0.0f), std::invalid_argument);
    EXPECT_NO_THROW(FMSnapSynthesizer(44100.0f, 0.0f, 0.1f, 100.0f, 10.0f, 0.0f));
}

TEST(PhaseModulator, CurvesAreClamped) {
    PhaseModulator modulator;
    modulator.set_curves(0.01f, 25.0f);
    EXPECT_EQ(modulator.first_curve(), 0.1f);
    EXPECT_EQ(modulator.second_curve(), 10.0f);
    modulator.set_curves(NAN, 2.0f);
    EXPECT_EQ(modulator.first_curve(), 0.1f);
    EXPECT_EQ(modulator.second_curve(), 2.0f);
}

}  // namespace
}  // namespace velmo::instruments
