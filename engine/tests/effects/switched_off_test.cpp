// Effects switched off by their mix: once the mix rests at 0 the output is exactly dry, and turning the mix
// back up brings the wet signal in without a click. The delay keeps recording while off, so its echoes of
// what just played are there at once; the spring reverb builds its tail up again from what plays then.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "effects/delay.h"
#include "effects/spring_reverb.h"
#include "kernel_harness.h"
#include "support/signals.h"

namespace velmo::effects {
namespace {

using test::kRate;
using test::kRateF;
using test::Stereo;

constexpr std::size_t kOff = 20000;
// Both mixes glide 30 ms or less and snap 1e-4 from 0: well settled after 15,000 frames.
constexpr std::size_t kSettled = kOff + 15000;
constexpr std::size_t kBackOn = 80000;
constexpr std::size_t kFrames = 110000;

// A tone whose 0.5 s echo arrives in opposite phase, so the wet signal stands out clearly from the dry one.
std::vector<float> tone() {
    return test::sine(233.0, kRate, kFrames, 0.5);
}

// The largest second difference: a smooth tone's is tiny (amplitude × (2π f / rate)²), while any jump in
// the output shows up in it at the jump's full size.
double largest_bend(const std::vector<float>& signal) {
    double largest = 0.0;
    for (std::size_t i = 2; i < signal.size(); ++i) {
        const double bend = static_cast<double>(signal[i]) - 2.0 * signal[i - 1] + signal[i - 2];
        largest = std::fmax(largest, std::fabs(bend));
    }
    return largest;
}

template <typename Kernel>
struct SwitchCase {
    std::function<Kernel()> make;
    std::function<void(Kernel&, float)> set_mix;
};

template <typename Kernel>
void check_switching_off_and_on(const SwitchCase<Kernel>& c, double wet_rms_after_return) {
    const std::vector<float> dry = tone();
    Kernel always_on = c.make();
    const Stereo reference = test::run_stereo(always_on, dry, dry);

    Kernel switched = c.make();
    const std::vector<test::Automation<Kernel>> automation = {
        {kOff, [&](Kernel& k) { c.set_mix(k, 0.0f); }},
        {kBackOn, [&](Kernel& k) { c.set_mix(k, 0.5f); }},
    };
    const Stereo out = test::run_stereo(switched, dry, dry, automation);

    for (std::size_t i = kSettled; i < kBackOn; ++i) {
        ASSERT_EQ(out.left[i], dry[i]) << i;
        ASSERT_EQ(out.right[i], dry[i]) << i;
    }
    // No click anywhere: the output never bends more sharply than the tone or the always-on effect does.
    const double smooth = std::fmax(largest_bend(dry), largest_bend(reference.left));
    EXPECT_LE(largest_bend(out.left), 2.0 * smooth);
    EXPECT_LE(largest_bend(out.right), 2.0 * std::fmax(largest_bend(dry), largest_bend(reference.right)));
    // The wet signal is back within 100 ms of the mix coming up.
    std::vector<float> wet(4000);
    for (std::size_t i = 0; i < wet.size(); ++i) {
        wet[i] = out.left[kBackOn + 400 + i] - dry[kBackOn + 400 + i];
    }
    EXPECT_GT(test::rms(wet), wet_rms_after_return);
}

TEST(SwitchedOffEffect, DelayIsExactlyDryWhileOffAndItsEchoesReturnAtOnce) {
    const SwitchCase<effects::DelayEffect> delay{
        [] { return effects::DelayEffect(2, kRateF, 120.0f, 0.3f, 0.5f, 8000.0f); },
        [](effects::DelayEffect& d, float mix) { d.set_mix(mix); }};
    // The echo (half a second back, recorded while off) is in opposite phase: about mix × 0.5 × 2 / √2.
    check_switching_off_and_on(delay, 0.15);
}

TEST(SwitchedOffEffect, SpringReverbIsExactlyDryWhileOffAndItsTailBuildsUpAgain) {
    const SwitchCase<effects::SpringReverbEffect> spring{
        [] { return effects::SpringReverbEffect(kRateF, 0.5f, 0.5f, 0.3f); },
        [](effects::SpringReverbEffect& r, float mix) { r.set_mix(mix); }};
    check_switching_off_and_on(spring, 0.03);
}

}  // namespace
}  // namespace velmo::effects
