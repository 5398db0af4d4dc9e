// ADSR and breakpoint envelopes: levels and stage times measured on a rendered envelope, the way an
// instrument evaluates them (once per sample at the engine's running time).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/envelope.h"
#include "dsp/max_curve.h"
#include "support/alloc_hook.h"

namespace velmo::dsp {
namespace {

// Checks an ADSR envelope, the max_curve shaping function and an envelope made of curved segments.
// Both envelopes are struck at an absolute time in seconds and then evaluated at later times, so
// the tests either probe chosen instants or advance the time by one sample period per step.
// Evaluation changes state: the call that reaches the end is the one that clears active, so the
// flag is read after a value has been asked for. Two tests also count heap activity while an
// envelope runs.
constexpr double kRate = 44100.0;

// Evaluates like the render loop: the running time advances by 1 / sample rate per frame. Stops evaluating
// (and records the frame) when the envelope turns inactive.
struct Rendered {
    // Holds one level for each requested frame, those after the end included, so an index is a
    // frame number counted from the start time.
    std::vector<float> levels;
    long inactive_at = -1;  // first frame at which the envelope reported inactive, or -1
};

// A negative release_time means the envelope is never released from here. Frame 0 is evaluated at
// start, so inactive_at counts from there and not from time zero.
Rendered render(Envelope& envelope, std::size_t frames, double start = 0.0, double release_time = -1.0) {
    Rendered out;
    double time = start;
    for (std::size_t i = 0; i < frames; ++i) {
        // The release lands on the first frame at or after release_time and carries that frame's
        // own time, so it may come up to a sample late. Testing release_start keeps it to a single
        // call.
        if (release_time >= 0.0 && time >= release_time && !envelope.release_start) {
            envelope.release_at(time);
        }
        // The level has to be asked for before active is read, because the evaluation is what
        // notices the end.
        out.levels.push_back(envelope.get_amplitude(time));
        if (!envelope.active && out.inactive_at < 0) {
            out.inactive_at = static_cast<long>(i);
        }
        time += 1.0 / kRate;
    }
    return out;
}

long first_frame_at_or_above(const std::vector<float>& levels, float threshold) {
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (levels[i] >= threshold) {
            return static_cast<long>(i);
        }
    }
    // Lies below every real frame number, so a level never reached cannot pass for one reached at
    // frame 0.
    return -1;
}

TEST(ADSRConfig, RaisesShortTimesAndClampsSustain) {
    struct Case {
        float attack, decay, sustain, release;
        float want_attack, want_decay, want_sustain, want_release;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Times have a floor of 0.001 s, which a NaN time falls to as well. Sustain is held within 0
    // to 1, so 2 becomes 1 and -0.5 becomes 0.
    const Case cases[] = {
        {0.0f, 0.0f, 2.0f, -1.0f, 0.001f, 0.001f, 1.0f, 0.001f},
        {nan, nan, -0.5f, nan, 0.001f, 0.001f, 0.0f, 0.001f},
        {0.25f, 1.5f, 0.4f, 3.0f, 0.25f, 1.5f, 0.4f, 3.0f},
    };
    for (const auto& c : cases) {
        const ADSRConfig config(c.attack, c.decay, c.sustain, c.release);
        EXPECT_FLOAT_EQ(config.attack, c.want_attack);
        EXPECT_FLOAT_EQ(config.decay, c.want_decay);
        EXPECT_FLOAT_EQ(config.sustain, c.want_sustain);
        EXPECT_FLOAT_EQ(config.release, c.want_release);
        EXPECT_FALSE(config.attack_curve);
        EXPECT_FALSE(config.decay_curve);
    }
    const ADSRConfig defaults;
    EXPECT_FLOAT_EQ(defaults.attack, 0.01f);
    EXPECT_FLOAT_EQ(defaults.decay, 0.3f);
    EXPECT_FLOAT_EQ(defaults.sustain, 0.7f);
    EXPECT_FLOAT_EQ(defaults.release, 0.5f);
}

TEST(Envelope, InactiveUntilStruck) {
    Envelope envelope;
    EXPECT_FALSE(envelope.active);
    EXPECT_EQ(envelope.get_amplitude(0.0), 0.0f);
    EXPECT_EQ(envelope.get_amplitude(1.0), 0.0f);
}

TEST(Envelope, DefaultShapeHitsItsLevels) {
    Envelope envelope;
    envelope.strike(0.0);
    struct Point {
        double time;
        float level;
    };
    // With the default times, 0.16 is half-way through the 0.3 s decay, so the level is 1 - 0.3 *
    // 0.5 = 0.85. From 0.31 on it holds the sustain.
    for (const Point p : {Point{0.0, 0.0f}, Point{0.005, 0.5f}, Point{0.01, 1.0f}, Point{0.16, 0.85f},
                          Point{0.31, 0.7f}, Point{0.9, 0.7f}}) {
        EXPECT_NEAR(envelope.get_amplitude(p.time), p.level, 1e-5) << "at " << p.time;
    }
    envelope.release_at(1.0);
    // Half of the 0.5 s release has passed, so the sustain of 0.7 is halved. At exactly 1.5 the
    // fade is complete, and that instant already counts as ended.
    EXPECT_NEAR(envelope.get_amplitude(1.25), 0.35f, 1e-5);
    EXPECT_TRUE(envelope.active);
    EXPECT_EQ(envelope.get_amplitude(1.5), 0.0f);
    EXPECT_FALSE(envelope.active);
    EXPECT_EQ(envelope.get_amplitude(1.6), 0.0f);
}

TEST(Envelope, StageTimesToTheSample) {
    // Attack 20 ms, decay 100 ms to 0.25, released at 0.5 s with a 200 ms release.
    Envelope envelope;
    envelope.configure(ADSRConfig(0.02f, 0.1f, 0.25f, 0.2f));
    envelope.strike(0.0);
    // Rendering 0.8 s runs past the end expected at 0.5 + 0.2 = 0.7 s, so the frame that turns
    // inactive is caught.
    const Rendered out = render(envelope, static_cast<std::size_t>(0.8 * kRate), 0.0, 0.5);

    const long peak_frame = first_frame_at_or_above(out.levels, 1.0f);
    // 0.02 s is 882 frames. One frame of slack covers rounding in the summed running time and the
    // float stage times.
    EXPECT_NEAR(peak_frame, 0.02 * kRate, 1.0);
    // Sustain reached at attack + decay.
    long sustain_frame = -1;
    // The search starts at the peak because the attack passes through levels up to 0.25 on its way
    // up.
    for (std::size_t i = static_cast<std::size_t>(peak_frame); i < out.levels.size(); ++i) {
        if (out.levels[i] <= 0.25f) {
            sustain_frame = static_cast<long>(i);
            break;
        }
    }
    EXPECT_NEAR(sustain_frame, 0.12 * kRate, 1.0);
    EXPECT_NEAR(out.inactive_at, 0.7 * kRate, 1.0);
    // Half-way through the release the level is half the sustain.
    EXPECT_NEAR(out.levels[static_cast<std::size_t>(0.6 * kRate)], 0.125f, 1e-3);
}

TEST(Envelope, ZeroSustainEndsByItselfAReleaseAfterTheDecay) {
    Envelope envelope;
    envelope.configure(ADSRConfig(0.001f, 0.05f, 0.0f, 0.03f));
    envelope.strike(0.25);
    // Rendering begins at the strike, so frames count from it: the end is due 0.081 s later, at
    // about frame 3572.
    const Rendered out = render(envelope, static_cast<std::size_t>(0.2 * kRate), 0.25);
    ASSERT_GE(out.inactive_at, 0);
    // Inactive `release` seconds after attack + decay, never explicitly released.
    EXPECT_NEAR(out.inactive_at, (0.001 + 0.05 + 0.03) * kRate, 2.0);
    // The level is 0 from the end of the decay, about frame 2249, although the envelope stays
    // active for another 0.03 s.
    for (std::size_t i = static_cast<std::size_t>((0.001 + 0.05) * kRate) + 1; i < out.levels.size(); ++i) {
        ASSERT_EQ(out.levels[i], 0.0f) << "frame " << i;
    }
}

TEST(Envelope, ReleaseDuringTheAttackKeepsRisingUnderneathTheFade) {
    Envelope envelope;
    envelope.configure(ADSRConfig(0.1f, 0.1f, 0.5f, 0.1f));
    envelope.strike(0.0);
    // The release comes a fifth of the way up the attack. The fade multiplies a level that goes on
    // through its stages; one frozen at 0.2 would give 0.14 at the probe instead of 0.35.
    envelope.release_at(0.02);
    // At 0.05 s: held level 0.5 (still in the attack), fade 1 − 0.03 / 0.1 = 0.7.
    EXPECT_NEAR(envelope.get_amplitude(0.05), 0.5f * 0.7f, 1e-5);
}

TEST(Envelope, CurvePowersShapeTheRampsAndAreLimited) {
    struct Case {
        float curve;
        float power;  // as applied after limiting
    };
    // Powers are limited to 0.1 to 10, so 50 acts as 10 and 0.01 as 0.1.
    for (const Case c : {Case{2.0f, 2.0f}, Case{0.5f, 0.5f}, Case{50.0f, 10.0f}, Case{0.01f, 0.1f}}) {
        Envelope envelope;
        envelope.configure(ADSRConfig(0.1f, 0.2f, 0.2f, 0.5f));
        envelope.attack_curve = c.curve;
        envelope.decay_curve = c.curve;
        envelope.strike(0.0);
        EXPECT_NEAR(envelope.get_amplitude(0.05), std::pow(0.5f, c.power), 1e-5) << c.curve;
        // Half the decay has passed at 0.2. The power bends the progress and not the level itself:
        // with power 2 the result is 1 - 0.8 * 0.25 = 0.8.
        EXPECT_NEAR(envelope.get_amplitude(0.2), 1.0f - 0.8f * std::pow(0.5f, c.power), 1e-5) << c.curve;
    }
    // A NaN power leaves the ramp linear instead of producing NaN.
    Envelope envelope;
    envelope.configure(ADSRConfig(0.1f, 0.2f, 0.2f, 0.5f));
    envelope.attack_curve = std::numeric_limits<float>::quiet_NaN();
    envelope.strike(0.0);
    EXPECT_NEAR(envelope.get_amplitude(0.05), 0.5f, 1e-5);
}

TEST(Envelope, StrikeWhileActiveRestartsFromZero) {
    Envelope envelope;
    envelope.strike(0.0);
    envelope.get_amplitude(0.5);
    envelope.release_at(0.6);
    // The fade begun at 0.6 would last until 1.1, so this strike finds the envelope still active
    // at about 0.14. It must forget the release, or the old fade would go on scaling the new
    // attack.
    envelope.strike(1.0);
    EXPECT_FALSE(envelope.release_start);
    EXPECT_EQ(envelope.get_amplitude(1.0), 0.0f);
    EXPECT_NEAR(envelope.get_amplitude(1.005), 0.5f, 1e-5);
}

TEST(Envelope, TimeBeforeTheTriggerHoldsZero) {
    Envelope envelope;
    // Progress at 0.99 would be (0.99 - 1) / 0.01 = -1, and a negative base with power 0.5 makes
    // std::pow return NaN. The progress therefore has to be held at 0 before the power is applied.
    envelope.attack_curve = 0.5f;
    envelope.strike(1.0);
    EXPECT_EQ(envelope.get_amplitude(0.99), 0.0f);
}

TEST(Envelope, EvaluatesWithoutAllocating) {
    Envelope envelope;
    envelope.decay_curve = 3.0f;
    envelope.strike(0.0);
    double time = 0.0;
    float sum = 0.0f;
    // Opened after the strike, so only evaluation and the release are counted. Attack, decay with
    // its power, sustain and fade all run inside it.
    test::AllocationScope scope;
    for (int i = 0; i < 44100; ++i) {
        if (i == 22050) {
            envelope.release_at(time);
        }
        sum += envelope.get_amplitude(time);
        time += 1.0 / kRate;
    }
    EXPECT_EQ(scope.allocations(), 0u);
    // Shows the envelope really ran; a silent one would meet the allocation check without proving
    // anything.
    EXPECT_GT(sum, 0.0f);
}

// max_curve

TEST(MaxCurve, LinearAtZeroAndBentEitherWay) {
    EXPECT_FLOAT_EQ(max_curve(0.5f, 0.0f), 0.5f);
    EXPECT_LT(max_curve(0.5f, 1.0f), 0.5f);
    EXPECT_GT(max_curve(0.5f, -1.0f), 0.5f);
    // Progress is clamped to 0 to 1, so 1.7 gives the end value and -0.2 the start value.
    EXPECT_FLOAT_EQ(max_curve(1.7f, 0.3f), 1.0f);
    EXPECT_FLOAT_EQ(max_curve(-0.2f, 0.3f), 0.0f);
}

TEST(MaxCurve, SteepnessFollowsTheCurveValue) {
    // The documented steepness s for a few curve values: max_curve(p, c) = expm1(p s) / expm1(s).
    struct Case {
        float curve;
        double s;
    };
    // For curve 0.5 at half progress this is expm1(1.41) / expm1(2.82), about 0.196.
    for (const Case c : {Case{0.25f, 1.25}, Case{0.5f, 2.82}, Case{0.8f, 8.51}, Case{1.0f, 50.6}}) {
        for (const float p : {0.1f, 0.5f, 0.9f}) {
            const double expected = std::expm1(p * c.s) / std::expm1(c.s);
            // The tolerance is relative because s is rounded and the values span many orders of
            // magnitude. At steepness 50.6 and progress 0.1 the value is near e^-45.5, where the
            // 1e-9 term takes over.
            EXPECT_NEAR(max_curve(p, c.curve), expected, 0.02 * expected + 1e-9) << c.curve << " at " << p;
            // The negative curve is the mirror image.
            EXPECT_NEAR(max_curve(p, -c.curve), 1.0 - max_curve(1.0f - p, c.curve), 1e-6);
        }
    }
}

TEST(MaxCurve, EndpointsAndMonotonicAcrossTheRange) {
    // The range runs past 1.049 in both directions, so the ends and the rising order are checked
    // on either side of the point where the steepness diverges.
    for (float c = -1.4f; c <= 1.4f; c += 0.05f) {
        EXPECT_NEAR(max_curve(0.0f, c), 0.0f, 1e-6) << c;
        EXPECT_NEAR(max_curve(1.0f, c), 1.0f, 1e-6) << c;
        float previous = 0.0f;
        for (float p = 0.0f; p <= 1.0f; p += 0.01f) {
            const float v = max_curve(p, c);
            ASSERT_TRUE(std::isfinite(v)) << c << " " << p;
            ASSERT_GE(v, previous - 1e-6f) << c << " " << p;
            ASSERT_LE(v, 1.0f + 1e-6f);
            previous = v;
        }
    }
}

TEST(MaxCurve, NonFiniteCurveGivesTheLinearValue) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float c : {nan, inf, -inf}) {
        EXPECT_FLOAT_EQ(max_curve(0.3f, c), 0.3f);
    }
    // Near |c| = 1.049 the steepness diverges; the value stays finite (linear where it would overflow).
    for (const float c : {1.0489f, 1.049f, 1.0491f, -1.049f}) {
        const float v = max_curve(0.3f, c);
        EXPECT_TRUE(std::isfinite(v)) << c;
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    // A NaN progress counts as 0, unlike a NaN curve, which falls back to the straight line.
    EXPECT_FLOAT_EQ(max_curve(nan, 0.5f), 0.0f);
}

// MaxCurveEnvelope

MaxCurveEnvelope tom_like_envelope() {
    // A point is a target value, a duration in milliseconds and a curve: rise to 1 in 1 ms, then
    // fall to 0 in 200 ms.
    return MaxCurveEnvelope({{1.0f, 1.0f, 0.8f}, {0.0f, 200.0f, -0.83f}});
}

TEST(MaxCurveEnvelope, ConvertsMillisecondsAndStartsInactive) {
    const MaxCurveEnvelope envelope = tom_like_envelope();
    ASSERT_EQ(envelope.points.size(), 2u);
    EXPECT_FLOAT_EQ(envelope.points[0].duration, 0.001f);
    EXPECT_FLOAT_EQ(envelope.points[1].duration, 0.2f);
    EXPECT_FALSE(envelope.active);
    EXPECT_EQ(envelope.index, 0u);
}

TEST(MaxCurveEnvelope, RisesThenFallsAndHoldsTheLastValue) {
    MaxCurveEnvelope envelope = tom_like_envelope();
    envelope.strike(0.0);
    std::vector<float> values;
    double time = 0.0;
    for (int i = 0; i < static_cast<int>(0.3 * kRate); ++i) {
        values.push_back(envelope.get_value(time));
        time += 1.0 / kRate;
    }
    // Reaches 1 at 1 ms, then falls monotonically to 0 at 201 ms.
    // Sampled, the peak falls within a sample of 1 ms and just below 1 (the fall has already begun there).
    const auto peak = static_cast<long>(std::max_element(values.begin(), values.end()) - values.begin());
    EXPECT_NEAR(peak, 0.001 * kRate, 1.0);
    EXPECT_GT(values[static_cast<std::size_t>(peak)], 0.99f);
    for (std::size_t i = static_cast<std::size_t>(peak) + 1; i < values.size(); ++i) {
        ASSERT_LE(values[i], values[i - 1]) << i;
    }
    // 0.201 * 44100 is 8864.1, so two frames earlier the fall is still running and one frame later
    // it is over and exactly 0.
    const auto end_frame = static_cast<std::size_t>(0.201 * kRate);
    EXPECT_GT(values[end_frame - 2], 0.0f);
    EXPECT_EQ(values[end_frame + 1], 0.0f);
    EXPECT_FALSE(envelope.active);
    EXPECT_EQ(envelope.get_value(5.0), 0.0f);
    // The fall with a negative curve drops fast first: below half way well before half the time.
    EXPECT_LT(values[static_cast<std::size_t>(0.051 * kRate)], 0.5f);
}

TEST(MaxCurveEnvelope, SparseEvaluationMatchesDenseAndCompletesSeveralSegments) {
    MaxCurveEnvelope dense(
        {{0.5f, 10.0f, 0.3f}, {1.0f, 20.0f, -0.4f}, {0.2f, 30.0f, 0.0f}, {0.7f, 40.0f, 0.6f}});
    // Copied before either is struck, so both start from the same state.
    MaxCurveEnvelope sparse = dense;
    dense.strike(2.0);
    sparse.strike(2.0);
    double time = 2.0;
    std::vector<float> dense_values;
    for (int i = 0; i < static_cast<int>(0.12 * kRate); ++i) {
        dense_values.push_back(dense.get_value(time));
        time += 1.0 / kRate;
    }
    // One call 45 ms in completes the first two segments at once.
    const auto probe = static_cast<std::size_t>(0.045 * kRate);
    double probe_time = 2.0;
    // Summed step by step like the dense loop's time, so both envelopes are evaluated at the
    // identical double.
    for (std::size_t i = 0; i < probe; ++i) {
        probe_time += 1.0 / kRate;
    }
    EXPECT_NEAR(sparse.get_value(probe_time), dense_values[probe], 1e-5);
    // The segments end at 10, 30, 60 and 100 ms, so 45 ms lies in the third.
    EXPECT_EQ(sparse.index, 2u);
}

TEST(MaxCurveEnvelope, DegenerateDurationsCompleteAtOnceWithoutShiftingLaterSegments) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MaxCurveEnvelope envelope(
        {{0.3f, 0.0f, 0.0f}, {0.6f, -50.0f, 0.0f}, {0.9f, nan, 0.0f}, {0.0f, 100.0f, 0.0f}});
    envelope.strike(0.0);
    // Zero, negative and NaN durations take no time, so the first evaluation passes three segments
    // and stands at the start of the fourth, on the third's value.
    EXPECT_FLOAT_EQ(envelope.get_value(0.0), 0.9f);
    EXPECT_EQ(envelope.index, 3u);
    // The last segment still takes its full 100 ms from the strike.
    EXPECT_NEAR(envelope.get_value(0.05), 0.45f, 1e-4);
    EXPECT_TRUE(envelope.active);
    EXPECT_EQ(envelope.get_value(0.1), 0.0f);
    EXPECT_FALSE(envelope.active);
}

TEST(MaxCurveEnvelope, EmptyListEndsAtOnce) {
    MaxCurveEnvelope envelope(std::vector<MaxCurvePoint>{});
    envelope.strike(0.0);
    // Without points there is no last value to hold, so the result is 0.
    EXPECT_EQ(envelope.get_value(0.5), 0.0f);
    EXPECT_FALSE(envelope.active);
}

TEST(MaxCurveEnvelope, ReplacesPointsInPlaceWithoutAllocating) {
    MaxCurveEnvelope envelope = tom_like_envelope();
    const MaxCurvePoint longer_fall[] = {{1.0f, 1.0f, 0.8f}, {0.0f, 4000.0f, -0.83f}};
    const MaxCurvePoint too_many[] = {{1.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    test::AllocationScope scope;
    EXPECT_TRUE(envelope.replace_points(longer_fall));
    // The envelope was built with two points, so three are refused and the list accepted before
    // stays in force, as the checks on size and duration below confirm. Refusing a longer list
    // avoids growing the storage.
    EXPECT_FALSE(envelope.replace_points(too_many));
    envelope.strike(0.0);
    double time = 0.0;
    float sum = 0.0f;
    for (int i = 0; i < 44100; ++i) {
        sum += envelope.get_value(time);
        time += 1.0 / kRate;
    }
    EXPECT_EQ(scope.allocations(), 0u);
    // Releases are counted too, since a swap of storage would show up as memory freed.
    EXPECT_EQ(scope.releases(), 0u);
    ASSERT_EQ(envelope.points.size(), 2u);
    // The replacement's 4000 ms is converted to seconds as in the constructor. The fall therefore
    // lasts 4 s, and the envelope is still active after the one second evaluated above.
    EXPECT_FLOAT_EQ(envelope.points[1].duration, 4.0f);
    EXPECT_TRUE(envelope.active);
    EXPECT_GT(sum, 0.0f);
}

}  // namespace
}  // namespace velmo::dsp
