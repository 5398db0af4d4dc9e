// Parameter smoothing: the glide's speed and its exact landing, the setters' clamping and thresholds, and the
// promise that a target set from a control thread is never lost to a snap on the render thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dsp/smoother.h"
#include "support/alloc_hook.h"

namespace velmo::dsp {
namespace {

constexpr float kRate = 44100.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Ticks until settled; returns the number of ticks, or -1 if it never settles within the limit.
long ticks_until_settled(SmoothedParam& param, long limit = 10'000'000) {
    // The tick comes before the check, so the landing tick is counted, and a smoother that is
    // already settled returns 1, not 0.
    for (long n = 1; n <= limit; ++n) {
        param.tick();
        if (param.settled()) {
            return n;
        }
    }
    // The negative result fails the callers that require a positive count, so a glide that stalls
    // shows up as a failure and not as a hang.
    return -1;
}

TEST(SmoothedParam, ConstructorsStartSettledOnTheClampedInitialValue) {
    struct Case {
        const char* name;
        SmoothedParam param;
        float value, min, max;
    };
    // The legacy constructor takes no bounds and must use the whole finite float range, so 1e30
    // and -7e20 come through unclamped.
    const float largest = std::numeric_limits<float>::max();
    // A start of 5 in the range 20 to 200 becomes 20. A NaN start also takes the lower bound, so
    // no NaN can enter the smoother's state at construction.
    const Case cases[] = {
        {"inside range", SmoothedParam(0.3f, 0.0f, 1.0f, kRate, 15.0f), 0.3f, 0.0f, 1.0f},
        {"above range", SmoothedParam(5.0f, 20.0f, 200.0f, kRate, 30.0f), 20.0f, 20.0f, 200.0f},
        {"below range", SmoothedParam(-5.0f, -1.0f, 1.0f, kRate, 10.0f), -1.0f, -1.0f, 1.0f},
        {"NaN start", SmoothedParam(kNaN, 20.0f, 200.0f, kRate, 10.0f), 20.0f, 20.0f, 200.0f},
        {"normalized", SmoothedParam::new_normalized(1.5f, kRate), 1.0f, 0.0f, 1.0f},
        {"legacy huge", SmoothedParam::new_legacy(1e30f, kRate, 50.0f), 1e30f, -largest, largest},
        {"legacy negative", SmoothedParam::new_legacy(-7e20f, kRate, 50.0f), -7e20f, -largest, largest},
        {"default", SmoothedParam(), 0.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.param.settled());
        EXPECT_EQ(c.param.current(), c.value);
        EXPECT_EQ(c.param.target(), c.value);
        EXPECT_EQ(c.param.min(), c.min);
        EXPECT_EQ(c.param.max(), c.max);
    }
}

TEST(SmoothedParam, CoefficientFollowsTheSmoothingTime) {
    // The default is the 15 ms coefficient at 44.1 kHz.
    EXPECT_FLOAT_EQ(SmoothedParam::coefficient_for(kRate, 15.0f), SmoothedParam().coefficient());
    // The time constant is 44100 × 0.015 = 661.5 samples, which gives a coefficient of about
    // 0.00151. Floats just below 1 are about 6e-8 apart, so 1 − exp worked out in float needs a
    // tolerance of this order.
    EXPECT_NEAR(SmoothedParam().coefficient(), 1.0 - std::exp(-1.0 / (44100.0 * 0.015)), 1e-7);
    EXPECT_EQ(SmoothedParam::new_normalized(0.0f, kRate).coefficient(),
              SmoothedParam::coefficient_for(kRate, 15.0f));
    for (const float ms : {10.0f, 30.0f, 50.0f}) {
        EXPECT_NEAR(SmoothedParam::coefficient_for(48000.0f, ms),
                    1.0 - std::exp(-1.0 / (48000.0 * ms / 1000.0)), 1e-7)
            << ms << " ms";
    }
    // No time, or a rate that cannot give a coefficient, jumps instead of freezing or diverging.
    EXPECT_EQ(SmoothedParam::coefficient_for(kRate, 0.0f), 1.0f);
    EXPECT_EQ(SmoothedParam::coefficient_for(kRate, -3.0f), 1.0f);
    EXPECT_EQ(SmoothedParam::coefficient_for(kRate, kNaN), 1.0f);
    // Put straight into the formula, a negative rate makes the exponent positive and the
    // coefficient about -0.0015, and each tick would then step away from the target.
    EXPECT_EQ(SmoothedParam::coefficient_for(-kRate, 15.0f), 1.0f);
    EXPECT_EQ(SmoothedParam::coefficient_for(0.0f, 15.0f), 1.0f);
    // A NaN coefficient would turn the current value into NaN on the first gliding tick.
    EXPECT_EQ(SmoothedParam::coefficient_for(kNaN, 15.0f), 1.0f);
}

TEST(SmoothedParam, GlideFollowsTheTimeConstantAndLandsExactly) {
    SmoothedParam param(0.0f, 0.0f, 1.0f, kRate, 15.0f);
    param.set_target(1.0f);
    EXPECT_FALSE(param.settled());

    // One time constant (15 ms = 661.5 samples) covers 1 − 1/e of the distance.
    float previous = 0.0f;
    // 661 is the last whole tick before one time constant ends at 661.5, which is why the expected
    // value below uses 661 / 661.5 and not exactly 1 − 1/e.
    for (int n = 0; n < 661; ++n) {
        const float value = param.tick();
        ASSERT_GT(value, previous) << "the glide must rise monotonically";
        previous = value;
    }
    EXPECT_NEAR(param.current(), 1.0 - std::exp(-661.0 / 661.5), 1e-3);

    // ln(1e4) / c ≈ 6,097 samples to come within 1e-4, then exactly 1.
    const long total = 661 + ticks_until_settled(param);
    // The 661 ticks already made belong to the same glide and have to be added. The tolerance is
    // about 1%; a return of -1 would give 660 and fail here.
    EXPECT_NEAR(static_cast<double>(total), 6097.0, 60.0);
    EXPECT_EQ(param.current(), 1.0f);
    EXPECT_TRUE(param.settled());
    // Ticking a settled smoother must hold the target without drifting or overshooting.
    EXPECT_EQ(param.tick(), 1.0f);
}

// Far from zero a float's spacing exceeds the snap distance; the glide must still finish exactly instead of
// stalling where its step no longer moves the value.
TEST(SmoothedParam, GlidesFarFromZeroStillLandExactly) {
    struct Case {
        const char* name;
        float min, max, rate, ms, start, target;
    };
    // At 10,000 neighbouring floats are about 0.001 apart, ten times the snap distance of 1e-4. At
    // 2 s and 96 kHz the coefficient is about 1/4800, so with 1e-4 left to go a step is only 2e-8,
    // less than half the spacing of floats just below 2, and adding it changes nothing.
    const Case cases[] = {
        {"cutoff in Hz", 20.0f, 20'000.0f, 48'000.0f, 30.0f, 20.0f, 10'000.0f},
        {"delay time in s, 96 kHz", 0.0f, 5.0f, 96'000.0f, 50.0f, 0.0f, 2.0f},
        {"normalized, 192 kHz", 0.0f, 1.0f, 192'000.0f, 50.0f, 0.0f, 1.0f},
        {"downwards", -1.0f, 30'000.0f, 44'100.0f, 15.0f, 25'000.0f, 3'000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmoothedParam param(c.start, c.min, c.max, c.rate, c.ms);
        param.set_target(c.target);
        const double samples_per_time_constant = c.rate * c.ms / 1000.0;
        // The exponential needs ln(distance / 1e-4) time constants; the stall guard may only shorten that.
        const double expected = samples_per_time_constant * std::log(std::fabs(c.target - c.start) / 1e-4);
        const long ticks = ticks_until_settled(param);
        ASSERT_GT(ticks, 0) << "never settled";
        // The slack of a hundredth of a time constant, 14.4 ticks for the cutoff row, covers the
        // rounding up to a whole tick and float error in the steps.
        EXPECT_LE(static_cast<double>(ticks), expected + samples_per_time_constant * 0.01);
        // The lower bound rejects a guard that snaps too early. In the cutoff row the full
        // exponential takes about 18.4 time constants, but steps fall below half a float spacing
        // once about 0.7 is left, after some 9.6 time constants. That is just over half, so the
        // bound has little room to be raised.
        EXPECT_GT(static_cast<double>(ticks), expected * 0.5);
        EXPECT_EQ(param.current(), c.target);
    }
}

TEST(SmoothedParam, ZeroSmoothingTimeReachesTheTargetOnTheFirstTick) {
    // A time of 0 ms gives a coefficient of 1, so one tick covers the whole distance, upwards,
    // downwards and onto the upper bound.
    SmoothedParam param(0.0f, -10.0f, 10.0f, kRate, 0.0f);
    for (const float target : {7.5f, -3.25f, 10.0f}) {
        param.set_target(target);
        EXPECT_EQ(param.tick(), target);
        EXPECT_TRUE(param.settled());
    }
}

TEST(SmoothedParam, TargetChangesOfAtMostOneHundredMillionthAreIgnored) {
    struct Case {
        float start, request;
        bool taken;
    };
    // The threshold can only be probed near zero: around 0.25 neighbouring floats are at least
    // 1.5e-8 apart, so any different value there already exceeds it.
    const Case cases[] = {
        {0.0f, 1e-9f, false}, {0.0f, 1e-8f, false},  // the threshold itself is not enough
        {0.0f, 2e-8f, true},  {0.25f, 0.25f, false}, {0.25f, 0.2501f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        SmoothedParam param(c.start, 0.0f, 1.0f, kRate, 15.0f);
        param.set_target(c.request);
        EXPECT_EQ(param.target(), c.taken ? c.request : c.start);
        // A target 2e-8 away lies well within the snap distance, yet the smoother must report
        // unsettled until a tick has landed it.
        EXPECT_EQ(param.settled(), !c.taken);
    }
}

TEST(SmoothedParam, SettersMapAndClampIntoTheRange) {
    struct Case {
        const char* name;
        void (SmoothedParam::*setter)(float);
        float value, target;
    };
    // Normalized values map linearly onto the range: 0.5 gives 20 + 0.5 × 19,980 = 10,010. Bipolar
    // values are first moved from -1..1 to 0..1, so 0.5 becomes 0.75 and gives 20 + 14,985 =
    // 15,005.
    const Case cases[] = {
        {"target above", &SmoothedParam::set_target, 50'000.0f, 20'000.0f},
        {"target below", &SmoothedParam::set_target, 1.0f, 20.0f},
        {"normalized 2", &SmoothedParam::set_normalized, 2.0f, 20'000.0f},
        {"normalized -1", &SmoothedParam::set_normalized, -1.0f, 20.0f},
        {"normalized half", &SmoothedParam::set_normalized, 0.5f, 10'010.0f},
        {"bipolar 0", &SmoothedParam::set_bipolar, 0.0f, 10'010.0f},
        {"bipolar -1", &SmoothedParam::set_bipolar, -1.0f, 20.0f},
        {"bipolar 1", &SmoothedParam::set_bipolar, 1.0f, 20'000.0f},
        {"bipolar 5", &SmoothedParam::set_bipolar, 5.0f, 20'000.0f},
        {"bipolar half", &SmoothedParam::set_bipolar, 0.5f, 15'005.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No row maps to the starting 1,000, so each setter call has to leave the smoother
        // unsettled.
        SmoothedParam param(1'000.0f, 20.0f, 20'000.0f, kRate, 30.0f);
        (param.*c.setter)(c.value);
        EXPECT_EQ(param.target(), c.target);
        EXPECT_FALSE(param.settled());
        EXPECT_EQ(param.current(), 1'000.0f) << "a setter only moves the target";
    }
}

TEST(SmoothedParam, NaNLeavesEverythingUnchanged) {
    // A NaN that reached the target or the current value would spread to later ticks, so all four
    // setters have to drop it, including the one that jumps.
    for (auto setter : {&SmoothedParam::set_target, &SmoothedParam::set_normalized,
                        &SmoothedParam::set_bipolar, &SmoothedParam::set_immediate}) {
        // Settled.
        SmoothedParam settled(0.4f, 0.0f, 1.0f, kRate, 15.0f);
        (settled.*setter)(kNaN);
        EXPECT_EQ(settled.target(), 0.4f);
        EXPECT_EQ(settled.current(), 0.4f);
        EXPECT_TRUE(settled.settled());

        // Mid-glide.
        SmoothedParam gliding(0.0f, 0.0f, 1.0f, kRate, 15.0f);
        gliding.set_target(1.0f);
        // One tick puts the position strictly between start and target, so a setter that reset
        // either of them would be noticed.
        gliding.tick();
        const float position = gliding.current();
        (gliding.*setter)(kNaN);
        EXPECT_EQ(gliding.target(), 1.0f);
        EXPECT_EQ(gliding.current(), position);
        EXPECT_FALSE(gliding.settled());
    }
}

TEST(SmoothedParam, SetImmediateJumpsWithoutGlide) {
    SmoothedParam param(0.0f, 0.0f, 1.0f, kRate, 15.0f);
    param.set_target(1.0f);
    // The jump has to replace both a moved position and a pending target; if the old target of 1
    // survived, the tick after the jump would leave 0.75.
    param.tick();
    param.set_immediate(0.75f);
    EXPECT_EQ(param.current(), 0.75f);
    EXPECT_EQ(param.target(), 0.75f);
    EXPECT_TRUE(param.settled());
    EXPECT_EQ(param.tick(), 0.75f);

    param.set_immediate(3.0f);
    EXPECT_EQ(param.current(), 1.0f);

    // The next glide starts from the jumped-to value.
    param.set_immediate(0.5f);
    param.set_target(0.0f);
    // The first step from 0.5 is about 0.5 × 0.0015 = 0.00076, so the value must lie just under
    // 0.5. A glide resumed from an older position would miss this window.
    EXPECT_LT(param.tick(), 0.5f);
    EXPECT_GT(param.current(), 0.49f);
}

TEST(SmoothedParam, LegacyRangeNeverClampsFiniteValues) {
    SmoothedParam param = SmoothedParam::new_legacy(0.0f, kRate, 50.0f);
    for (const float value : {1e30f, -1e35f, 123456.0f, -0.001f}) {
        param.set_target(value);
        EXPECT_EQ(param.target(), value);
        // The count is ignored because the exact comparison that follows also fails for a glide
        // that did not finish.
        ticks_until_settled(param);
        EXPECT_EQ(param.current(), value);
    }
    // Even a glide across the whole float range lands exactly.
    param.set_immediate(-std::numeric_limits<float>::max());
    // The distance here is twice the largest float, which overflows to infinity in float
    // arithmetic, so the step cannot simply be the coefficient times a float difference.
    param.set_target(std::numeric_limits<float>::max());
    EXPECT_GT(ticks_until_settled(param), 0);
    EXPECT_EQ(param.current(), std::numeric_limits<float>::max());
}

TEST(SmoothedParam, InvertedRangeIsRefused) {
    EXPECT_THROW(SmoothedParam(0.0f, 1.0f, 0.0f, kRate, 15.0f), std::invalid_argument);
    // Comparisons with NaN are false, so a check written as min > max would let this range
    // through; the constructor has to require min <= max. Equal bounds remain valid and pin the
    // value to one point.
    EXPECT_THROW(SmoothedParam(0.0f, kNaN, 1.0f, kRate, 15.0f), std::invalid_argument);
    EXPECT_NO_THROW(SmoothedParam(3.0f, 3.0f, 3.0f, kRate, 15.0f));
}

TEST(SmoothedParam, CopiesCarryTheGlideAndContinueIdentically) {
    SmoothedParam original(0.0f, 0.0f, 1.0f, kRate, 10.0f);
    original.set_target(0.8f);
    // 100 ticks of a 441-sample time constant leave the glide well under way, so the copies must
    // take over position, target and coefficient, not just a settled value.
    for (int n = 0; n < 100; ++n) {
        original.tick();
    }
    SmoothedParam copy(original);
    // Starts with the default 15 ms coefficient and a range of 0 to 1, so assignment has to
    // overwrite existing state.
    SmoothedParam assigned;
    assigned = original;
    EXPECT_EQ(copy.coefficient(), original.coefficient());
    EXPECT_EQ(assigned.min(), original.min());
    for (int n = 0; n < 5000; ++n) {
        const float expected = original.tick();
        ASSERT_EQ(copy.tick(), expected) << "sample " << n;
        ASSERT_EQ(assigned.tick(), expected) << "sample " << n;
    }
    // Covering 0.8 down to 1e-4 takes ln(8000) × 441, about 3,963 ticks, and 5,100 have been made
    // by now.
    EXPECT_TRUE(copy.settled());
}

TEST(SmoothedParam, TickingAndSettingAllocateNothing) {
    SmoothedParam param(0.0f, 0.0f, 1.0f, kRate, 15.0f);
    // Opened after construction, so the counts cover setting and ticking alone.
    test::AllocationScope scope;
    float sum = 0.0f;
    for (int n = 0; n < 20'000; ++n) {
        // A glide here needs more than 5,000 ticks, so a new target every 3,000 usually arrives
        // while the last one is still being approached.
        if (n % 3000 == 0) {
            param.set_target(static_cast<float>(n % 7) / 7.0f);
        }
        sum += param.tick();
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

// A control thread sets targets as fast as it can while the render thread ticks with a coefficient of 1,
// which snaps on every tick and so races the snap against every set. Whatever the interleaving, the smoother
// must end up at the last target set, and every value the render thread sees must be one that was set.
TEST(SmoothedParam, TheNewestTargetSurvivesSnapsOnTheRenderThread) {
    // Whether a set falls inside a snap depends on thread timing, so one round proves little and
    // the race is repeated.
    for (int round = 0; round < 200; ++round) {
        SmoothedParam param(0.0f, 0.0f, 1000.0f, kRate, 0.0f);
        std::atomic<bool> done{false};
        constexpr int kSets = 5000;
        std::thread control([&] {
            for (int i = 1; i <= kSets; ++i) {
                // The targets are whole numbers from 0 to 996, which lets the render loop spot a
                // torn value by its fraction or size. The final 999 cannot occur here, so reaching
                // it proves that the last set won.
                param.set_target(static_cast<float>(i % 997));
            }
            param.set_target(999.0f);
            // The release store pairs with the acquire load in the render loop: once that loop
            // sees the flag, the set of 999 is visible too.
            done.store(true, std::memory_order_release);
        });
        bool ok = true;
        while (!done.load(std::memory_order_acquire)) {
            const float value = param.tick();
            // Failures are collected, not asserted, because an ASSERT would return before the
            // join, and destroying a joinable std::thread terminates the program.
            ok = ok && value >= 0.0f && value <= 999.0f && value == std::floor(value);
        }
        control.join();
        EXPECT_TRUE(ok) << "a ticked value was never set (torn or invented)";
        // The loop may end without a tick after the last set. With a coefficient of 1, this single
        // tick is enough to reach it.
        param.tick();
        EXPECT_EQ(param.current(), 999.0f) << "round " << round;
        EXPECT_TRUE(param.settled());
    }
}

TEST(TuningToMultiplier, TwelveSemitonesEitherSideOfTheCentre) {
    struct Case {
        float tuning;
        double multiplier;
    };
    // The multiplier is 2^(2t − 1): 0.25 gives 2^-0.5, about 0.707, and 1 gives 2. Values outside
    // 0..1 clamp to the ends, and NaN takes the low end.
    const Case cases[] = {
        {-1.0f, 0.5},
        {0.0f, 0.5},
        {0.25f, 1.0 / std::sqrt(2.0)},
        {0.5f, 1.0},
        {0.75f, std::sqrt(2.0)},
        {1.0f, 2.0},
        {7.0f, 2.0},
        {kNaN, 0.5},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(tuning_to_multiplier(c.tuning), c.multiplier, 1e-6) << c.tuning;
    }
    // The centre must be exactly 1, not merely close, so that an untouched tuning changes nothing
    // it multiplies.
    EXPECT_EQ(tuning_to_multiplier(0.5f), 1.0f);
}

}  // namespace
}  // namespace velmo::dsp
