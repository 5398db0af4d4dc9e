// The kernels' block paths against their frame-by-frame steps on real signals: a tone with noise on each
// side, settings moved at block starts (glides, the mix down to 0 and back, timing, tempo and mode changes)
// and a non-finite sample on each side. Settings that stay put during a block give the block path nothing
// to round differently, so the two runs must agree bit for bit, in blocks of every shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

#include "effects/delay.h"
#include "effects/lowpass.h"
#include "effects/saturation.h"
#include "effects/spring_reverb.h"
#include "kernel_harness.h"
#include "support/signals.h"

namespace velmo::effects {
namespace {

using test::Automation;
using test::kRate;
using test::kRateF;
using test::Stereo;

constexpr std::size_t kFrames = 60000;

// A 233 Hz tone under noise on the left, a 311 Hz one on the right, with an infinity on the left and a NaN on
// the right, where the kernels restart a side.
Stereo input() {
    Stereo in{test::sine(233.0, kRate, kFrames, 0.5), test::sine(311.0, kRate, kFrames, 0.5)};
    const std::vector<float> noise_left = test::white_noise(kFrames, 3, 0.2f);
    const std::vector<float> noise_right = test::white_noise(kFrames, 4, 0.2f);
    for (std::size_t i = 0; i < kFrames; ++i) {
        in.left[i] += noise_left[i];
        in.right[i] += noise_right[i];
    }
    in.left[15000] = std::numeric_limits<float>::infinity();
    in.right[47000] = std::numeric_limits<float>::quiet_NaN();
    return in;
}

// Uneven blocks, also cut at every automation frame, so each change lands at a block start in both runs.
template <typename Kernel>
std::vector<std::size_t> blocks_cut_at(const std::vector<Automation<Kernel>>& automation,
                                       std::size_t largest) {
    std::vector<std::size_t> cuts;
    std::size_t frame = 0;
    for (std::size_t size : test::uneven_blocks(kFrames, 11, largest)) {
        frame += size;
        cuts.push_back(frame);
    }
    for (const Automation<Kernel>& change : automation) {
        cuts.push_back(change.frame);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<std::size_t> blocks;
    std::size_t previous = 0;
    for (std::size_t cut : cuts) {
        if (cut > previous) {
            blocks.push_back(cut - previous);
            previous = cut;
        }
    }
    return blocks;
}

// The pair through process_block, the automation applied at the start of the block it opens.
template <typename Kernel>
Stereo run_blocks(Kernel& kernel, const Stereo& in, const std::vector<Automation<Kernel>>& automation,
                  const std::vector<std::size_t>& blocks) {
    Stereo out = in;
    std::size_t frame = 0;
    std::size_t next_event = 0;
    for (std::size_t size : blocks) {
        while (next_event < automation.size() && automation[next_event].frame == frame) {
            automation[next_event].apply(kernel);
            ++next_event;
        }
        kernel.process_block(out.left.data() + frame, out.right.data() + frame, size);
        frame += size;
    }
    return out;
}

template <typename Kernel>
void expect_block_path_matches_steps(const std::function<Kernel()>& make,
                                     const std::vector<Automation<Kernel>>& automation,
                                     const Stereo& in = input()) {
    Kernel stepped = make();
    const Stereo reference = test::run_stereo(stepped, in.left, in.right, automation);
    ASSERT_TRUE(test::all_finite(reference.left));
    ASSERT_TRUE(test::all_finite(reference.right));
    // Blocks of up to 64 frames (as the loop channels run them), of up to 700, and one frame each.
    for (std::size_t largest : {std::size_t{64}, std::size_t{700}, std::size_t{1}}) {
        Kernel blocked = make();
        const Stereo out = run_blocks(blocked, in, automation, blocks_cut_at(automation, largest));
        EXPECT_TRUE(test::bit_identical(out.left, reference.left)) << "blocks up to " << largest;
        EXPECT_TRUE(test::bit_identical(out.right, reference.right)) << "blocks up to " << largest;
    }
}

TEST(KernelBlockPath, LowpassMatchesItsStepsThroughCutoffAndResonanceGlides) {
    using effects::LowpassFilterEffect;
    expect_block_path_matches_steps<LowpassFilterEffect>(
        [] { return LowpassFilterEffect(kRateF, 2000.0f, 0.5f); },
        {{10000, [](LowpassFilterEffect& k) { k.set_cutoff_freq(400.0f); }},
         {25000, [](LowpassFilterEffect& k) { k.set_resonance(0.9f); }},
         {40000, [](LowpassFilterEffect& k) { k.set_cutoff_freq(12000.0f); }}});
}

// The stages fade into silence (where they are flushed to 0) and hover around the flush threshold on a faint
// input (where flushing cuts in and out), with and without resonance.
TEST(KernelBlockPath, LowpassMatchesItsStepsWhereItsStagesAreFlushed) {
    using effects::Channel;
    using effects::LowpassFilterEffect;
    Stereo in = input();
    const std::vector<float> faint = test::white_noise(kFrames, 5, 1e-14f);
    for (std::size_t i = 20000; i < 40000; ++i) {
        in.left[i] = i < 30000 ? 0.0f : faint[i];
        in.right[i] = i < 30000 ? faint[i] : 0.0f;
    }
    for (const float resonance : {0.0f, 0.9f}) {
        SCOPED_TRACE(resonance);
        expect_block_path_matches_steps<LowpassFilterEffect>(
            [resonance] { return LowpassFilterEffect(kRateF, 2000.0f, resonance); }, {}, in);
        // The silent stretch ends with the stages at exactly 0; on the faint one they are now flushed, now
        // not.
        LowpassFilterEffect kernel(kRateF, 2000.0f, resonance);
        std::size_t flushed = 0;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < 40000; ++i) {
            kernel.process_channel(Channel::left, in.left[i]);
            if (i == 29999) {
                EXPECT_EQ(kernel.left().stage1(), 0.0f);
                EXPECT_EQ(kernel.left().stage2(), 0.0f);
            }
            if (i >= 30000) {
                ++(kernel.left().stage2() == 0.0f ? flushed : kept);
            }
        }
        EXPECT_GT(flushed, 100u);
        EXPECT_GT(kept, 100u);
    }
}

TEST(KernelBlockPath, DelayMatchesItsStepsSwitchedOffAndOnAndThroughEveryChange) {
    using effects::DelayEffect;
    expect_block_path_matches_steps<DelayEffect>(
        [] { return DelayEffect(2, kRateF, 120.0f, 0.4f, 0.5f, 6000.0f); },
        {{8000, [](DelayEffect& k) { k.set_mix(0.0f); }},
         {30000, [](DelayEffect& k) { k.set_mix(0.6f); }},
         {36000, [](DelayEffect& k) { k.set_timing(3); }},
         {42000, [](DelayEffect& k) { k.set_bpm(97.0f); }},
         {48000, [](DelayEffect& k) { k.set_pingpong(true); }},
         {52000, [](DelayEffect& k) { k.set_filter_cutoff(900.0f); }},
         {55000, [](DelayEffect& k) { k.set_feedback(0.9f); }}});
}

TEST(KernelBlockPath, PingPongDelayMatchesItsStepsSwitchedOffAndOn) {
    using effects::DelayEffect;
    expect_block_path_matches_steps<DelayEffect>(
        [] {
            DelayEffect kernel(4, kRateF, 133.0f, 0.7f, 0.8f, 3000.0f);
            kernel.set_pingpong(true);
            return kernel;
        },
        {{12000, [](DelayEffect& k) { k.set_mix(0.0f); }},
         {33000, [](DelayEffect& k) { k.set_bpm(90.0f); }},
         {38000, [](DelayEffect& k) { k.set_mix(1.0f); }}});
}

// Short bursts, then silence: every echo dies away through the smallest values the filter keeps before it
// flushes them, on each side at its own frames. Bursts near the float limit overflow the filter. Both happen
// in the middle of the runs the block path reads and filters its echoes in.
TEST(KernelBlockPath, DelayMatchesItsStepsWhereEchoesDieAwayAndWhereTheyOverflow) {
    using effects::DelayEffect;
    Stereo in = input();
    for (std::size_t i = 0; i < kFrames; ++i) {
        const bool left_burst = i < 3000 || (i >= 40000 && i < 40004);
        const bool right_burst = (i >= 1500 && i < 2500) || (i >= 50001 && i < 50003);
        in.left[i] = left_burst ? (i < 3000 ? in.left[i] : 3.3e38f) : 0.0f;
        in.right[i] = right_burst ? (i < 2500 ? in.right[i] : -3.3e38f) : 0.0f;
    }
    const auto make = [] { return DelayEffect(4, kRateF, 120.0f, 0.9f, 0.5f, 6000.0f); };
    DelayEffect probe = make();
    const Stereo probed = test::run_stereo(probe, in.left, in.right);
    // The tails really reach the flush: echoes far below anything audible but not yet 0 come out.
    const auto tiny_count = [](const std::vector<float>& out) {
        return std::count_if(out.begin(), out.end(),
                             [](float y) { return y != 0.0f && std::fabs(y) < 1e-12f; });
    };
    EXPECT_GT(tiny_count(probed.left), 0);
    EXPECT_GT(tiny_count(probed.right), 0);
    expect_block_path_matches_steps<DelayEffect>(make, {}, in);
}

TEST(KernelBlockPath, SaturationMatchesItsStepsThroughGlidesAMutedMixAndAModeChange) {
    using effects::TubeSaturation;
    expect_block_path_matches_steps<TubeSaturation>(
        [] { return TubeSaturation(kRateF, 0.3f, 0.4f, 0.5f); },
        {{10000, [](TubeSaturation& k) { k.set_drive(0.9f); }},
         {20000, [](TubeSaturation& k) { k.set_mix(0.0f); }},
         {35000, [](TubeSaturation& k) { k.set_mix(0.7f); }},
         {45000, [](TubeSaturation& k) { k.set_oversampling_mode(2); }},
         {50000, [](TubeSaturation& k) { k.set_warmth(1.0f); }}});
}

// Switched off from the start, with no glide: the block passes dry, but a non-finite sample still restarts
// its side with silence, as the step does.
TEST(KernelBlockPath, SaturationSwitchedOffMatchesItsStepsThroughNonFiniteSamples) {
    using effects::TubeSaturation;
    expect_block_path_matches_steps<TubeSaturation>([] { return TubeSaturation(kRateF, 0.3f, 0.4f, 0.0f); },
                                                    {});
}

// Finite samples near the top of the float range overflow the oversampler's filters; each side restarts at
// the frame its output goes non-finite, and the frames before it in the same block keep their output.
TEST(KernelBlockPath, SaturationMatchesItsStepsWhenAFiniteInputOverflowsItsFilters) {
    using effects::TubeSaturation;
    Stereo in = input();
    for (std::size_t i = 30010; i < 30014; ++i) {
        in.left[i] = 3.0e38f;
    }
    in.right[52021] = -3.4e38f;
    in.right[52022] = 3.4e38f;
    TubeSaturation probe(kRateF, 0.3f, 0.4f, 0.5f);
    std::size_t silenced = 0;
    for (std::size_t i = 0; i < kFrames; ++i) {
        const dsp::StereoFrame y = probe.process_stereo(in.left[i], in.right[i]);
        silenced += (std::isfinite(in.left[i]) && y.left == 0.0f ? 1 : 0) +
                    (std::isfinite(in.right[i]) && y.right == 0.0f ? 1 : 0);
    }
    // Both overflows restart their side (the output is exactly 0 at that frame).
    EXPECT_GE(silenced, 2u);
    expect_block_path_matches_steps<TubeSaturation>(
        [] { return TubeSaturation(kRateF, 0.3f, 0.4f, 0.5f); },
        {{40000, [](TubeSaturation& k) { k.set_oversampling_mode(2); }}}, in);
}

// One kernel's run: how it is made, its automation and its input.
template <typename Kernel>
struct PairedRun {
    std::function<Kernel()> make;
    std::vector<Automation<Kernel>> automation;
    Stereo in;
};

// Kernels run together (`together(kernels, samples, frames)`: the samples are each kernel's left, then
// right; in blocks of up to 64 frames cut at every change of any of them) give each exactly what its own
// process_block gives.
template <typename Kernel, std::size_t N, typename Together>
void expect_group_gives_each_what_it_gives_alone(const std::array<const PairedRun<Kernel>*, N>& runs,
                                                 Together together) {
    std::vector<Automation<Kernel>> every_change;
    for (const PairedRun<Kernel>* run : runs) {
        every_change.insert(every_change.end(), run->automation.begin(), run->automation.end());
    }
    std::sort(every_change.begin(), every_change.end(),
              [](const auto& x, const auto& y) { return x.frame < y.frame; });
    const std::vector<std::size_t> blocks = blocks_cut_at(every_change, 64);
    std::vector<Kernel> kernels;
    std::vector<Stereo> outputs;
    std::array<std::size_t, N> next{};
    for (const PairedRun<Kernel>* run : runs) {
        kernels.push_back(run->make());
        outputs.push_back(run->in);
    }
    std::size_t frame = 0;
    for (std::size_t size : blocks) {
        std::array<Kernel*, N> group;
        std::array<float*, 2 * N> samples;
        for (std::size_t k = 0; k < N; ++k) {
            const auto& automation = runs[k]->automation;
            for (; next[k] < automation.size() && automation[next[k]].frame == frame; ++next[k]) {
                automation[next[k]].apply(kernels[k]);
            }
            group[k] = &kernels[k];
            samples[2 * k] = outputs[k].left.data() + frame;
            samples[2 * k + 1] = outputs[k].right.data() + frame;
        }
        together(group, samples, size);
        frame += size;
    }
    for (std::size_t k = 0; k < N; ++k) {
        Kernel alone = runs[k]->make();
        const Stereo reference = run_blocks(alone, runs[k]->in, runs[k]->automation, blocks);
        EXPECT_TRUE(test::bit_identical(outputs[k].left, reference.left)) << "kernel " << k;
        EXPECT_TRUE(test::bit_identical(outputs[k].right, reference.right)) << "kernel " << k;
    }
}

// Two kernels run as a pair (Kernel::process_block_pair).
template <typename Kernel>
void expect_pair_gives_each_what_it_gives_alone(const PairedRun<Kernel>& first,
                                                const PairedRun<Kernel>& second) {
    expect_group_gives_each_what_it_gives_alone<Kernel, 2>(
        {&first, &second},
        [](const std::array<Kernel*, 2>& k, const std::array<float*, 4>& s, std::size_t n) {
            Kernel::process_block_pair(*k[0], s[0], s[1], *k[1], s[2], s[3], n);
        });
}

// A second input with a deep tone on the left, a quiet high one on the right, and samples near the top of
// the float range that overflow filters on both sides.
Stereo overflowing_input() {
    Stereo in{test::sine(97.0, kRate, kFrames, 0.8), test::sine(523.0, kRate, kFrames, 0.3)};
    in.left[30011] = 3.0e38f;
    in.right[52021] = -3.4e38f;
    in.right[52022] = 3.4e38f;
    return in;
}

// Two saturations as a pair: with their own settings and inputs, while one glides and the other does not,
// one is switched off or at another oversampling mode, and where a non-finite or overflowing sample restarts
// a side of one of them.
TEST(KernelBlockPath, SaturationPairGivesEachWhatItGivesAlone) {
    using effects::TubeSaturation;
    const PairedRun<TubeSaturation> first{[] { return TubeSaturation(kRateF, 0.3f, 0.4f, 0.5f); },
                                          {{10000, [](TubeSaturation& k) { k.set_drive(0.9f); }},
                                           {20000, [](TubeSaturation& k) { k.set_mix(0.0f); }},
                                           {35000, [](TubeSaturation& k) { k.set_mix(0.7f); }},
                                           {50000, [](TubeSaturation& k) { k.set_oversampling_mode(2); }}},
                                          input()};
    const PairedRun<TubeSaturation> second{[] { return TubeSaturation(kRateF, 0.8f, 1.0f, 0.9f); },
                                           {{5000, [](TubeSaturation& k) { k.set_warmth(0.1f); }},
                                            {42000, [](TubeSaturation& k) { k.set_oversampling_mode(2); }},
                                            {44000, [](TubeSaturation& k) { k.set_oversampling_mode(4); }}},
                                           overflowing_input()};
    expect_pair_gives_each_what_it_gives_alone(first, second);
}

// Two low-pass filters as a pair: at their own cutoffs, both plain, both resonant, one resonant while the
// other is not, through glides of either (each lasts about 12,000 frames), and where an overflowing sample
// restarts a side of one of them while they share the vector.
TEST(KernelBlockPath, LowpassPairGivesEachWhatItGivesAlone) {
    using effects::LowpassFilterEffect;
    const PairedRun<LowpassFilterEffect> first{
        [] { return LowpassFilterEffect(kRateF, 2000.0f, 0.0f); },
        {{12000, [](LowpassFilterEffect& k) { k.set_resonance(0.6f); }},
         {45000, [](LowpassFilterEffect& k) { k.set_cutoff_freq(300.0f); }}},
        input()};
    const PairedRun<LowpassFilterEffect> second{
        [] { return LowpassFilterEffect(kRateF, 8000.0f, 0.0f); },
        {{14000, [](LowpassFilterEffect& k) { k.set_resonance(0.3f); }},
         {40000, [](LowpassFilterEffect& k) { k.set_cutoff_freq(700.0f); }}},
        overflowing_input()};
    expect_pair_gives_each_what_it_gives_alone(first, second);
}

// Two delays as a pair: their four sides' feedback filters share a vector while both run steady; glides of
// either, a ping-pong switch, a timing change and an overflowing sample send them back to their own paths.
TEST(KernelBlockPath, DelayPairGivesEachWhatItGivesAlone) {
    using effects::DelayEffect;
    const PairedRun<DelayEffect> first{[] { return DelayEffect(4, kRateF, 120.0f, 0.475f, 0.25f, 8000.0f); },
                                       {{15000, [](DelayEffect& k) { k.set_feedback(0.9f); }},
                                        {40000, [](DelayEffect& k) { k.set_pingpong(true); }}},
                                       input()};
    const PairedRun<DelayEffect> second{[] { return DelayEffect(3, kRateF, 120.0f, 0.6f, 0.5f, 2000.0f); },
                                        {{25000, [](DelayEffect& k) { k.set_timing(7); }},
                                         {45000, [](DelayEffect& k) { k.set_filter_cutoff(12000.0f); }}},
                                        overflowing_input()};
    expect_pair_gives_each_what_it_gives_alone(first, second);
}

// Four delays at once: while all four run steady their eight sides' feedback filters share one vector;
// glides of one, a ping-pong switch, a timing change, an overflowing sample and echoes that die away into
// the flush level send them back to pairs or alone.
TEST(KernelBlockPath, DelayQuadGivesEachWhatItGivesAlone) {
    using effects::DelayEffect;
    using Run = PairedRun<DelayEffect>;
    const auto delay = [](std::uint8_t timing, float feedback, float mix, float cutoff) {
        return [=] { return DelayEffect(timing, kRateF, 120.0f, feedback, mix, cutoff); };
    };
    Stereo dying = input();
    for (std::size_t i = 20000; i < dying.left.size(); ++i) {
        dying.left[i] = 0.0f;
        dying.right[i] = 0.0f;
    }
    const Run first{
        delay(4, 0.475f, 0.25f, 8000.0f), {{15000, [](DelayEffect& k) { k.set_feedback(0.9f); }}}, input()};
    const Run second{delay(3, 0.6f, 0.5f, 2000.0f),
                     {{25000, [](DelayEffect& k) { k.set_timing(7); }}},
                     overflowing_input()};
    const Run third{
        delay(4, 0.3f, 0.7f, 12000.0f), {{40000, [](DelayEffect& k) { k.set_pingpong(true); }}}, input()};
    const Run fourth{delay(2, 0.2f, 0.4f, 5000.0f), {}, dying};
    expect_group_gives_each_what_it_gives_alone<DelayEffect, 4>(
        {&first, &second, &third, &fourth},
        [](const std::array<DelayEffect*, 4>& k, const std::array<float*, 8>& s, std::size_t n) {
            DelayEffect::process_block_quad(k, s, n);
        });
}

// Four low-pass filters at once: while all four are settled alike their eight sides share two vectors;
// glides, a change of resonance in one of them and an overflowing sample send them back to pairs or alone.
TEST(KernelBlockPath, LowpassQuadGivesEachWhatItGivesAlone) {
    using effects::LowpassFilterEffect;
    using Run = PairedRun<LowpassFilterEffect>;
    const auto filter = [](float cutoff, float resonance) {
        return [cutoff, resonance] { return LowpassFilterEffect(kRateF, cutoff, resonance); };
    };
    const Run first{filter(10010.0f, 0.475f),
                    {{30000, [](LowpassFilterEffect& k) { k.set_cutoff_freq(900.0f); }}},
                    input()};
    const Run second{filter(10010.0f, 0.475f), {}, overflowing_input()};
    const Run third{filter(2500.0f, 0.8f),
                    {{20000, [](LowpassFilterEffect& k) { k.set_resonance(0.0f); }}},
                    overflowing_input()};
    const Run fourth{
        filter(400.0f, 0.95f), {{50000, [](LowpassFilterEffect& k) { k.set_resonance(0.2f); }}}, input()};
    expect_group_gives_each_what_it_gives_alone<LowpassFilterEffect, 4>(
        {&first, &second, &third, &fourth},
        [](const std::array<LowpassFilterEffect*, 4>& k, const std::array<float*, 8>& s, std::size_t n) {
            LowpassFilterEffect::process_block_quad(k, s, n);
        });
}

TEST(KernelBlockPath, SpringReverbMatchesItsStepsSwitchedOffAndOnAndThroughGlides) {
    using effects::SpringReverbEffect;
    expect_block_path_matches_steps<SpringReverbEffect>(
        [] { return SpringReverbEffect(kRateF, 0.5f, 0.3f, 0.5f); },
        {{10000, [](SpringReverbEffect& k) { k.set_decay(0.9f); }},
         {20000, [](SpringReverbEffect& k) { k.set_mix(0.0f); }},
         {35000, [](SpringReverbEffect& k) { k.set_mix(0.6f); }},
         {45000, [](SpringReverbEffect& k) { k.set_damping(0.1f); }}});
}

// Samples near the float limit overflow the reverb's loop, which then empties itself: on one side, then on
// the other, each at its own frame, in the middle of the runs the block path reads its lines in.
TEST(KernelBlockPath, SpringReverbMatchesItsStepsWhenItsLoopOverflows) {
    using effects::SpringReverbEffect;
    Stereo in = input();
    for (std::size_t i = 26000; i < 28000; ++i) {
        in.left[i] = 3.3e38f;
    }
    for (std::size_t i = 31017; i < 33000; ++i) {
        in.right[i] = -3.3e38f;
    }
    SpringReverbEffect probe(kRateF, 0.9f, 0.5f, 0.1f);
    const Stereo probed = test::run_stereo(probe, in.left, in.right);
    // The bursts really overflow: where the loop empties itself the output is the dry input itself, which
    // a half-wet mix never gives otherwise.
    std::size_t dry_left = 0;
    std::size_t dry_right = 0;
    for (std::size_t i = 26000; i < 33000; ++i) {
        dry_left += probed.left[i] == in.left[i] && in.left[i] != 0.0f ? 1 : 0;
        dry_right += probed.right[i] == in.right[i] && in.right[i] != 0.0f ? 1 : 0;
    }
    EXPECT_GT(dry_left, 0u);
    EXPECT_GT(dry_right, 0u);
    expect_block_path_matches_steps<SpringReverbEffect>(
        [] { return SpringReverbEffect(kRateF, 0.9f, 0.5f, 0.1f); }, {}, in);
}

// A signal so faint that the loop's filter state keeps crossing the level below which it is flushed to zero:
// the block path must flush at the same frames as the steps.
TEST(KernelBlockPath, SpringReverbMatchesItsStepsWhereItsFilterStateIsFlushed) {
    using effects::SpringReverbEffect;
    const Stereo in{test::white_noise(kFrames, 5, 4e-15f), test::white_noise(kFrames, 6, 4e-15f)};
    const auto make = [] { return SpringReverbEffect(kRateF, 0.9f, 1.0f, 0.1f); };
    SpringReverbEffect probe = make();
    std::size_t flushed = 0;
    for (std::size_t i = 0; i < kFrames; ++i) {
        probe.process_stereo(in.left[i], in.right[i]);
        flushed += probe.left().lowpass() == 0.0f ? 1 : 0;
    }
    EXPECT_GT(flushed, 100u);
    EXPECT_LT(flushed, kFrames / 2);
    expect_block_path_matches_steps<SpringReverbEffect>(make, {}, in);
}

// Four spring reverbs at once: while all eight sides run steady their damping loops share one loop; a glide
// of one reverb, a mix switched off and on, a loop that overflows on one side and a faint tail that keeps
// being flushed send the others on alone or in pairs, each giving what it gives alone.
TEST(KernelBlockPath, SpringReverbQuadGivesEachWhatItGivesAlone) {
    using effects::SpringReverbEffect;
    using Run = PairedRun<SpringReverbEffect>;
    const auto spring = [](float decay, float mix, float damping) {
        return [decay, mix, damping] { return SpringReverbEffect(kRateF, decay, mix, damping); };
    };
    Stereo overflowing = input();
    for (std::size_t i = 26000; i < 28000; ++i) {
        overflowing.left[i] = 3.3e38f;
    }
    const Run first{
        spring(0.5f, 0.25f, 0.5f), {{15000, [](SpringReverbEffect& k) { k.set_decay(0.9f); }}}, input()};
    const Run second{spring(0.9f, 0.5f, 0.1f), {}, overflowing};
    const Run third{spring(0.3f, 0.8f, 0.7f),
                    {{30000, [](SpringReverbEffect& k) { k.set_mix(0.0f); }},
                     {40000, [](SpringReverbEffect& k) { k.set_mix(0.4f); }}},
                    overflowing_input()};
    const Run fourth{spring(0.9f, 1.0f, 0.1f),
                     {},
                     {test::white_noise(kFrames, 5, 4e-15f), test::white_noise(kFrames, 6, 4e-15f)}};
    expect_group_gives_each_what_it_gives_alone<SpringReverbEffect, 4>(
        {&first, &second, &third, &fourth},
        [](const std::array<SpringReverbEffect*, 4>& k, const std::array<float*, 8>& s, std::size_t n) {
            SpringReverbEffect::process_block_quad(k, s, n);
        });
}

}  // namespace
}  // namespace velmo::effects
