#include "effects/compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kernel_harness.h"
#include "support/alloc_hook.h"
#include "support/signals.h"

namespace velmo::effects {
namespace {

using test::kRate;
using test::kRateF;
using test::Stereo;

// A probe tone with exactly 32 samples per period, so a 32-sample RMS window reads its level without ripple.
constexpr double kProbeHz = kRate / 32.0;
constexpr double kProbeAmplitude = 0.01;
constexpr std::size_t kPeriod = 32;
// Small-signal gain of the tube stage, 1.1 × 2/π: it applies whenever the compressor reduces gain.
const double kTubeDb = 20.0 * std::log10(1.1 * 2.0 / test::kPi);
// The DC blocker's gain at the probe frequency (pole 0.995).
const double kDcBlockerDb = [] {
    const double w = 2.0 * test::kPi * kProbeHz / kRate;
    const double num = 2.0 * std::sin(w / 2.0);
    const double den = std::sqrt(1.0 + 0.995 * 0.995 - 2.0 * 0.995 * std::cos(w));
    return 20.0 * std::log10(num / den);
}();

// Level in dB of the probe in the window of whole periods ending at `end`, relative to the probe's input
// level.
double probe_db(const std::vector<float>& out, std::size_t end, std::size_t periods = 1) {
    const std::size_t count = periods * kPeriod;
    return test::to_db(test::rms(out.data() + end - count, count) * std::sqrt(2.0) / kProbeAmplitude);
}

// Runs the probe through the left side keyed by `key` (one value per frame), fully wet.
std::vector<float> keyed_probe(TubeCompressor& compressor, const std::vector<float>& key) {
    const std::vector<float> probe = test::sine(kProbeHz, kRate, key.size(), kProbeAmplitude);
    std::vector<float> out(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        out[i] = compressor.process_with_sidechain(probe[i], key[i]);
    }
    return out;
}

// First frame from `from` at which the probe's level is at or below `db`.
std::size_t first_frame_at_or_below(const std::vector<float>& out, std::size_t from, double db) {
    for (std::size_t end = std::max(from, kPeriod); end <= out.size(); ++end) {
        if (probe_db(out, end) <= db) {
            return end;
        }
    }
    return out.size();
}

TEST(TubeCompressor, GainComputerHasASixDecibelSoftKnee) {
    EXPECT_EQ(gain_reduction_db(-10.0f, 4.0f), 0.0f);
    EXPECT_EQ(gain_reduction_db(-3.0f, 4.0f), 0.0f);
    EXPECT_FLOAT_EQ(gain_reduction_db(0.0f, 4.0f), 0.5625f);
    EXPECT_FLOAT_EQ(gain_reduction_db(6.0f, 4.0f), 4.5f);
    // The knee meets both straight parts.
    EXPECT_NEAR(gain_reduction_db(2.9999f, 4.0f), gain_reduction_db(3.0f, 4.0f), 1e-3f);
    EXPECT_NEAR(gain_reduction_db(-2.9999f, 4.0f), 0.0f, 1e-6f);
    EXPECT_EQ(gain_reduction_db(20.0f, 1.0f), 0.0f);
}

struct StaticCase {
    float threshold;
    float ratio;
    double key_over_threshold_db;
    double reduction_db;
};

// A steady key holds the detector at a known level; the probe's output level then shows the static curve.
TEST(TubeCompressor, SteadyKeyGivesTheStaticGainCurve) {
    const std::vector<StaticCase> cases = {
        {-12.0f, 4.0f, -6.0, 0.0},   {-12.0f, 4.0f, -3.0, 0.0}, {-12.0f, 4.0f, 0.0, 0.5625},
        {-12.0f, 4.0f, 6.0, 4.5},    {-12.0f, 4.0f, 12.0, 9.0}, {-30.0f, 10.0f, 10.0, 9.0},
        {-40.0f, 20.0f, 20.0, 19.0}, {-12.0f, 1.0f, 12.0, 0.0}, {0.0f, 2.0f, -20.0, 0.0},
    };
    for (const StaticCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threshold << " dB, ratio " << c.ratio << ", key "
                                        << c.key_over_threshold_db << " dB over");
        TubeCompressor compressor(kRateF, c.threshold, c.ratio, 5.0f, 100.0f, 1.0f);
        const auto key_level = static_cast<float>(test::from_db(c.threshold + c.key_over_threshold_db));
        const std::vector<float> out = keyed_probe(compressor, std::vector<float>(44100, key_level));
        const double shaping = c.reduction_db > 0.0 ? kTubeDb : 0.0;
        EXPECT_NEAR(probe_db(out, out.size(), 256), -c.reduction_db + shaping + kDcBlockerDb, 0.05);
    }
}

// Attack: the detector rises towards a stepped key as 1 − e^(−t/τ). From 3 dB over the threshold (envelope
// 0.355, 2.25 dB of reduction at ratio 4) to 8 dB over (0.631, 6 dB of reduction) takes 0.559 τ. Both points
// lie well after the tube stage switches in, so its phase change does not disturb the level reading.
TEST(TubeCompressor, AttackTimeMeasuredFromAKeyStep) {
    for (const float attack_ms : {10.0f, 20.0f, 50.0f}) {
        SCOPED_TRACE(attack_ms);
        TubeCompressor compressor(kRateF, -12.0f, 4.0f, attack_ms, 100.0f, 1.0f);
        const std::size_t step = 4410;
        std::vector<float> key(step + 22050, 0.0f);
        std::fill(key.begin() + step, key.end(), 1.0f);
        const std::vector<float> out = keyed_probe(compressor, key);
        const std::size_t three_over = first_frame_at_or_below(out, step, -2.25 + kTubeDb + kDcBlockerDb);
        const std::size_t eight_over = first_frame_at_or_below(out, step, -6.0 + kTubeDb + kDcBlockerDb);
        const double measured_ms = static_cast<double>(eight_over - three_over) / kRate * 1000.0;
        const double expected_ms =
            attack_ms * std::log((1.0 - test::from_db(-9.0)) / (1.0 - test::from_db(-4.0)));
        EXPECT_NEAR(measured_ms, expected_ms, 0.04 * expected_ms);
        // It settles on the static curve's 9 dB.
        EXPECT_NEAR(probe_db(out, out.size(), 64), -9.0 + kTubeDb + kDcBlockerDb, 0.05);
    }
}

// Release: once the key stops, the detector falls by 8.69 dB per time constant, so above the knee the gain
// reduction recovers in a straight line of (1 − 1/ratio) × 8.69 dB per τ.
TEST(TubeCompressor, ReleaseTimeMeasuredFromAKeyStep) {
    for (const float release_ms : {100.0f, 500.0f}) {
        SCOPED_TRACE(release_ms);
        TubeCompressor compressor(kRateF, -12.0f, 4.0f, 1.0f, release_ms, 1.0f);
        const std::size_t stop = 22050;
        std::vector<float> key(stop + 44100, 0.0f);
        std::fill(key.begin(), key.begin() + stop, 1.0f);
        const std::vector<float> out = keyed_probe(compressor, key);
        const double tau = release_ms / 1000.0;
        // Two moments while the detector is still more than 3 dB over the threshold.
        const double t1 = 0.2 * tau;
        const double t2 = 0.8 * tau;
        const double rise = probe_db(out, stop + static_cast<std::size_t>(t2 * kRate)) -
                            probe_db(out, stop + static_cast<std::size_t>(t1 * kRate));
        const double expected = 0.75 * 20.0 * std::log10(std::exp(1.0)) * (t2 - t1) / tau;
        EXPECT_NEAR(rise, expected, 0.01 * expected);
    }
}

TEST(TubeCompressor, SideChainKeyDrivesTheGainReduction) {
    // A silent key never reduces gain, however loud the input: the output is the input, unshaped.
    TubeCompressor quiet_key(kRateF, -40.0f, 20.0f, 1.0f, 50.0f, 1.0f);
    const std::vector<float> loud = test::sine(kProbeHz, kRate, 44100, 0.9);
    std::vector<float> out(loud.size());
    for (std::size_t i = 0; i < loud.size(); ++i) {
        out[i] = quiet_key.process_with_sidechain(loud[i], 0.0f);
    }
    EXPECT_NEAR(test::rms(out.data() + 22050, 8192) / test::rms(loud.data() + 22050, 8192), 1.0, 0.005);
    EXPECT_LT(test::goertzel_amplitude(out.data() + 22050, 8192, 3.0 * kProbeHz, kRate), 1e-4);
    EXPECT_EQ(quiet_key.left().gain(), 1.0f);

    // A loud key pulls a quiet input down by the static curve.
    TubeCompressor loud_key(kRateF, -12.0f, 4.0f, 5.0f, 100.0f, 1.0f);
    const std::vector<float> ducked = keyed_probe(loud_key, std::vector<float>(44100, 1.0f));
    EXPECT_NEAR(probe_db(ducked, ducked.size(), 64), -9.0 + kTubeDb + kDcBlockerDb, 0.05);
}

TEST(TubeCompressor, StereoSidesAreDetectedSeparately) {
    TubeCompressor compressor(kRateF, -20.0f, 8.0f, 5.0f, 100.0f, 1.0f);
    const std::vector<float> loud = test::sine(kProbeHz, kRate, 44100, 0.9);
    const std::vector<float> quiet = test::sine(kProbeHz, kRate, 44100, kProbeAmplitude);
    const Stereo out = test::run_stereo(compressor, loud, quiet);
    EXPECT_LT(compressor.left().gain(), 0.5f);
    EXPECT_EQ(compressor.right().gain(), 1.0f);
    EXPECT_NEAR(probe_db(out.right, out.right.size(), 64), kDcBlockerDb, 0.02);

    // The side-chain form keys each side from its own key only.
    TubeCompressor keyed(kRateF, -20.0f, 8.0f, 5.0f, 100.0f, 1.0f);
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        keyed.process_stereo_with_sidechain(quiet[i], quiet[i], 0.0f, 1.0f);
    }
    EXPECT_EQ(keyed.left().gain(), 1.0f);
    EXPECT_LT(keyed.right().gain(), 0.5f);
}

TEST(TubeCompressor, MixZeroPassesTheInputExactlyAndFreezesTheDetector) {
    TubeCompressor compressor(kRateF, -30.0f, 10.0f, 5.0f, 100.0f, 0.0f);
    const std::vector<float> noise = test::white_noise(20000, 4);
    const Stereo out = test::run_stereo(compressor, noise, noise);
    EXPECT_TRUE(test::bit_identical(out.left, noise));
    EXPECT_TRUE(test::bit_identical(out.right, noise));
    EXPECT_EQ(compressor.left().envelope(), 0.0f);
    EXPECT_EQ(compressor.left().gain(), 1.0f);
}

TEST(TubeCompressor, NonFiniteInputOrKeyYieldsSilenceAndChangesNothing) {
    TubeCompressor compressor(kRateF, -20.0f, 4.0f, 5.0f, 100.0f, 0.7f);
    TubeCompressor reference(kRateF, -20.0f, 4.0f, 5.0f, 100.0f, 0.7f);
    const std::vector<float> noise = test::white_noise(6000, 2);
    std::vector<float> out;
    std::vector<float> expected;
    for (std::size_t i = 0; i < noise.size(); ++i) {
        if (i == 3000) {
            EXPECT_EQ(compressor.process(std::numeric_limits<float>::quiet_NaN()), 0.0f);
            EXPECT_EQ(compressor.process_with_sidechain(0.5f, std::numeric_limits<float>::infinity()), 0.0f);
        }
        out.push_back(compressor.process(noise[i]));
        expected.push_back(reference.process(noise[i]));
    }
    EXPECT_TRUE(test::bit_identical(out, expected));
}

TEST(TubeCompressor, OversamplingModeIsReportedAsNoneTwofoldOrFourfold) {
    TubeCompressor compressor(kRateF, -12.0f, 4.0f, 5.0f, 100.0f, 0.5f);
    EXPECT_EQ(compressor.oversampling_mode(), 4);
    for (const auto& [stored, reported] :
         {std::pair{0, 0}, std::pair{1, 4}, std::pair{2, 2}, std::pair{3, 4}, std::pair{255, 4}}) {
        compressor.set_oversampling_mode(static_cast<std::uint8_t>(stored));
        EXPECT_EQ(compressor.oversampling_mode(), reported);
    }
    // Every mode reproduces the static curve on a small signal.
    for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{4}}) {
        SCOPED_TRACE(int{mode});
        TubeCompressor c(kRateF, -12.0f, 4.0f, 5.0f, 100.0f, 1.0f);
        c.set_oversampling_mode(mode);
        const std::vector<float> out = keyed_probe(c, std::vector<float>(22050, 1.0f));
        EXPECT_NEAR(probe_db(out, out.size(), 64), -9.0 + kTubeDb + kDcBlockerDb, 0.05);
    }
}

TEST(TubeCompressor, SettingsAreClampedAndNaNIsRefused) {
    TubeCompressor compressor(kRateF, -80.0f, 0.5f, 0.0f, 5000.0f, 2.0f);
    EXPECT_EQ(compressor.get_threshold(), -60.0f);
    EXPECT_EQ(compressor.get_ratio(), 1.0f);
    EXPECT_EQ(compressor.get_attack(), 0.1f);
    EXPECT_EQ(compressor.get_release(), 1000.0f);
    EXPECT_EQ(compressor.get_mix(), 1.0f);
    compressor.set_threshold(5.0f);
    compressor.set_ratio(50.0f);
    compressor.set_attack(500.0f);
    compressor.set_release(1.0f);
    compressor.set_mix(-1.0f);
    EXPECT_EQ(compressor.get_threshold(), 0.0f);
    EXPECT_EQ(compressor.get_ratio(), 20.0f);
    EXPECT_EQ(compressor.get_attack(), 100.0f);
    EXPECT_EQ(compressor.get_release(), 5.0f);
    EXPECT_EQ(compressor.get_mix(), 0.0f);
    compressor.set_ratio(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(compressor.get_ratio(), 20.0f);
}

TEST(TubeCompressor, ResetReturnsBothSidesToRest) {
    TubeCompressor compressor(kRateF, -30.0f, 10.0f, 1.0f, 1000.0f, 1.0f);
    const std::vector<float> loud = test::white_noise(10000, 3);
    test::run_stereo(compressor, loud, loud);
    ASSERT_LT(compressor.left().gain(), 0.5f);
    compressor.reset();
    for (const CompressorChannel* side : {&compressor.left(), &compressor.right()}) {
        EXPECT_EQ(side->gain(), 1.0f);
        EXPECT_EQ(side->envelope(), 0.0f);
    }
    EXPECT_EQ(compressor.process_stereo(0.0f, 0.0f).left, 0.0f);
}

TEST(TubeCompressor, ProcessingNeverAllocates) {
    TubeCompressor compressor(kRateF, -24.0f, 6.0f, 5.0f, 100.0f, 0.8f);
    const std::vector<float> input = test::white_noise(10000);
    test::AllocationScope scope;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (i == 5000) {
            compressor.set_oversampling_mode(0);
            compressor.reset();
        }
        compressor.process_stereo(input[i], -input[i]);
        compressor.process(input[i]);
        compressor.process_stereo_with_sidechain(input[i], input[i], 0.5f, -0.5f);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
}

TEST(TubeCompressor, OutputStaysFiniteAtEveryExtreme) {
    const std::vector<float> noise = test::white_noise(8820, 9, 1.0f);
    for (const float threshold : {-60.0f, 0.0f}) {
        for (const float ratio : {1.0f, 20.0f}) {
            for (const float attack : {0.1f, 100.0f}) {
                for (const float release : {5.0f, 1000.0f}) {
                    for (const float mix : {0.0f, 1.0f}) {
                        TubeCompressor compressor(kRateF, threshold, ratio, attack, release, mix);
                        for (std::size_t i = 0; i < noise.size(); ++i) {
                            const float key = (i / 2000) % 2 == 0 ? 0.0f : 1000.0f;
                            const dsp::StereoFrame y = compressor.process_stereo_with_sidechain(
                                100.0f * noise[i], noise[i], key, -key);
                            ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right));
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmo::effects
