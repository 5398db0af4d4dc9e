// Every effect kernel gives the same samples whole, frame by frame, in thirds and in uneven blocks, with its
// settings moved at fixed frames during the run; the kernels with a block path of their own give the same
// samples through it as through their steps. The kernels, their settings and the frames of the changes are
// the table below; the test itself is the shared one in support/block_independence.h.
//
// Threads: the test's only.

#include <memory>
#include <string>
#include <vector>

#include "effects/compressor.h"
#include "effects/delay.h"
#include "effects/feedback_waveshaper.h"
#include "effects/lowpass.h"
#include "effects/plate_reverb.h"
#include "effects/saturation.h"
#include "effects/soft_limiter.h"
#include "effects/spring_reverb.h"
#include "effects/tilt.h"
#include "effects/waveshaper.h"
#include "support/block_independence.h"
#include "support/signals.h"

namespace velmo::test {
namespace {

// Shared by the kernels that take a sample rate; the soft limiter and the plain waveshaper are
// built without one.
constexpr float kRate = 44100.0f;

// Noise of two seeds, one a side.
StereoInput two_noises(std::size_t frames, float left_level, float right_level) {
    // Different seeds make the sides unrelated, so a kernel that swapped or mixed up its channels
    // in one way of cutting the run would give different samples.
    return {white_noise(frames, 5, left_level), white_noise(frames, 6, right_level)};
}

// One noise, and the other side a scaled copy of it.
StereoInput noise_and_copy(std::size_t frames, std::uint32_t seed, float level, float right_scale) {
    // The right side starts empty and is filled from the left, so both always have the same
    // length.
    StereoInput in{white_noise(frames, seed, level), {}};
    for (const float x : in.left) {
        in.right.push_back(right_scale * x);
    }
    return in;
}

// A spec holds what a run needs: a fresh kernel from fixed arguments, the input and the timed
// changes. StereoSteps and StereoBlockPath take the same spec, so both ways of driving a kernel
// are tested with identical material.
struct LowpassSpec {
    using Kernel = effects::LowpassFilterEffect;
    static constexpr const char* kName = "lowpass";
    static constexpr std::size_t kFrames = 20000;
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(kRate, 300.0f, 0.8f); }
    // The right side is the left one negated. The two sum to zero, so any part of the kernel that
    // worked on the sum would stand out.
    static StereoInput make_input() { return noise_and_copy(kFrames, 2, 0.7f, -1.0f); }
    static std::vector<Change<Kernel>> make_changes() {
        // Thirds of 20,000 frames are cut near 6,667 and 13,333, so both changes fall inside a
        // third and not on its edge. The lambdas capture nothing and therefore act alike in every
        // run.
        return {
            {5000, [](Kernel& k) { k.set_cutoff_freq(4000.0f); }},
            {12000, [](Kernel& k) { k.set_resonance(0.1f); }},
        };
    }
};

struct DelaySpec {
    using Kernel = effects::DelayEffect;
    static constexpr const char* kName = "delay";
    // Longer than the other runs: one beat at 120 bpm is already 22,050 frames at this rate.
    static constexpr std::size_t kFrames = 30000;
    static std::unique_ptr<Kernel> make() {
        return std::make_unique<Kernel>(4, kRate, 120.0f, 0.5f, 0.6f, 8000.0f);
    }
    static StereoInput make_input() { return two_noises(kFrames, 0.8f, 0.8f); }
    static std::vector<Change<Kernel>> make_changes() {
        // Feedback goes up before ping-pong is switched on and the timing changes, so those two
        // changes happen with strong repeats. The mix moves last and still has 5,000 frames in
        // which a difference could show.
        return {
            {3000, [](Kernel& k) { k.set_bpm(133.0f); }},
            {9000, [](Kernel& k) { k.set_feedback(0.9f); }},
            {12000, [](Kernel& k) { k.set_pingpong(true); }},
            {17000, [](Kernel& k) { k.set_timing(7); }},
            {21000, [](Kernel& k) { k.set_filter_cutoff(900.0f); }},
            {25000, [](Kernel& k) { k.set_mix(0.2f); }},
        };
    }
};

struct PlateReverbSpec {
    using Kernel = effects::PlateReverbEffect;
    static constexpr const char* kName = "plate-reverb";
    static constexpr std::size_t kFrames = 20000;
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(kRate, 0.5f, 0.3f, 0.5f); }
    static StereoInput make_input() { return two_noises(kFrames, 0.8f, 0.8f); }
    static std::vector<Change<Kernel>> make_changes() {
        // Each setting moves once, at its own frame, so the frame of a first mismatch hints at the
        // setting behind it. Decay rises to 0.95 at 12,000, which leaves 8,000 frames for the
        // longer tail.
        return {
            {2000, [](Kernel& k) { k.set_size(1.0f); }},     {6000, [](Kernel& k) { k.set_predelay(0.3f); }},
            {9000, [](Kernel& k) { k.set_width(0.2f); }},    {12000, [](Kernel& k) { k.set_decay(0.95f); }},
            {15000, [](Kernel& k) { k.set_damping(0.9f); }}, {17000, [](Kernel& k) { k.set_mix(0.8f); }},
        };
    }
};

struct CompressorSpec {
    using Kernel = effects::TubeCompressor;
    static constexpr const char* kName = "compressor";
    static constexpr std::size_t kFrames = 20000;
    static std::unique_ptr<Kernel> make() {
        return std::make_unique<Kernel>(kRate, -12.0f, 4.0f, 5.0f, 100.0f, 0.5f);
    }
    // The sides differ in level, so a gain worked out from the wrong side would change the output.
    static StereoInput make_input() { return two_noises(kFrames, 0.8f, 0.3f); }
    static std::vector<Change<Kernel>> make_changes() {
        // The oversampling mode switches in the middle of the run, so threshold and ratio change
        // before the switch, and attack, release and mix after it.
        return {
            {2000, [](Kernel& k) { k.set_threshold(-30.0f); }},
            {5000, [](Kernel& k) { k.set_ratio(12.0f); }},
            {8000, [](Kernel& k) { k.set_oversampling_mode(2); }},
            {11000, [](Kernel& k) { k.set_attack(40.0f); }},
            {14000, [](Kernel& k) { k.set_release(700.0f); }},
            {17000, [](Kernel& k) { k.set_mix(1.0f); }},
        };
    }
};

struct SpringReverbSpec {
    using Kernel = effects::SpringReverbEffect;
    static constexpr const char* kName = "spring-reverb";
    static constexpr std::size_t kFrames = 20000;
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(kRate, 0.5f, 0.3f, 0.5f); }
    static StereoInput make_input() { return two_noises(kFrames, 0.8f, 0.8f); }
    static std::vector<Change<Kernel>> make_changes() {
        // This spec also runs through the kernel's own block path, so a change applied a frame
        // early or late there shows up as a mismatch.
        return {
            {4000, [](Kernel& k) { k.set_decay(1.0f); }},
            {9000, [](Kernel& k) { k.set_damping(0.9f); }},
            {15000, [](Kernel& k) { k.set_mix(1.0f); }},
        };
    }
};

struct TiltSpec {
    using Kernel = effects::TiltFilterEffect;
    static constexpr const char* kName = "tilt";
    static constexpr std::size_t kFrames = 20000;
    // Only the rate is passed, so the first 1,000 frames run on the kernel's default settings.
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(kRate); }
    static StereoInput make_input() { return two_noises(kFrames, 0.8f, 0.8f); }
    static std::vector<Change<Kernel>> make_changes() {
        // The cutoff goes to 0.1, then 0.9, then 0.5, so it is tried low, high and midway, the
        // last two with the raised resonance still in force.
        return {
            {1000, [](Kernel& k) { k.set_cutoff(0.1f); }},
            {6000, [](Kernel& k) { k.set_resonance(0.8f); }},
            {11000, [](Kernel& k) { k.set_cutoff(0.9f); }},
            {16000, [](Kernel& k) { k.set_cutoff(0.5f); }},
        };
    }
};

struct SaturationSpec {
    using Kernel = effects::TubeSaturation;
    static constexpr const char* kName = "saturation";
    static constexpr std::size_t kFrames = 20000;
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(kRate, 0.3f, 0.4f, 0.5f); }
    // The right side is the left at half level. A saturation curve is not linear, so its output is
    // not simply half as well, and the two sides remain distinguishable.
    static StereoInput make_input() { return noise_and_copy(kFrames, 6, 0.8f, 0.5f); }
    static std::vector<Change<Kernel>> make_changes() {
        return {
            {6000,
             [](Kernel& k) {
                 // Both settings change at one frame and in a fixed order, drive first, so the new
                 // mode starts with the new drive already set.
                 k.set_drive(0.9f);
                 k.set_oversampling_mode(2);
             }},
        };
    }
};

// Loud enough that the limiter works on most frames; the threshold drops and comes back.
struct SoftLimiterSpec {
    using Kernel = effects::SoftLimiter;
    static constexpr const char* kName = "soft-limiter";
    static constexpr std::size_t kFrames = 20000;
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(); }
    static StereoInput make_input() { return two_noises(kFrames, 2.0f, 1.2f); }
    static std::vector<Change<Kernel>> make_changes() {
        // The first 4,000 frames use the default threshold. The low one then holds for 9,000
        // frames, and the rise to 0.9 tests the way back as well.
        return {
            {4000, [](Kernel& k) { k.set_threshold(0.3f); }},
            {13000, [](Kernel& k) { k.set_threshold(0.9f); }},
        };
    }
};

// The two waveshapers process mono samples only.
template <typename Shaper>
struct MonoShaperCase {
    static constexpr std::size_t kFrames = 20000;
    static constexpr int kChannels = 1;
    using Kernel = Shaper;
    // Appends frames first to first + count − 1 to the output. The kernel carries its state from
    // call to call, so the blocks of a run must follow each other without gaps, starting at 0, and
    // must end by kFrames because the input is indexed unchecked.
    static void render_block(Kernel& kernel, std::size_t first, std::size_t count, std::vector<float>& out) {
        // Built once for each shaper type and then reused, so every way of cutting the run reads
        // the same samples.
        static const std::vector<float> input = white_noise(kFrames, 6, 0.8f);
        for (std::size_t i = first; i < first + count; ++i) {
            // Compares the absolute frame, not the position in the block, so the change comes just
            // before frame 7,000 wherever the blocks are cut, even if one starts there.
            if (i == 7000) {
                retune(kernel);
            }
            out.push_back(kernel.process_sample(input[i]));
        }
    }

private:
    // The overload is chosen by kernel type, which lets one render loop serve two classes that are
    // retuned through different setters. A third shaper would need its own overload.
    static void retune(effects::Waveshaper& shaper) { shaper.set_drive(9.0f); }
    static void retune(effects::FeedbackWaveshaper& loop) { loop.set_filter_cutoff(500.0f); }
};

// Goes into the type list directly, without the StereoSteps wrapper, so together with its base it
// has to provide the name, the factory, the channel count and the rendering itself.
struct WaveshaperCase : MonoShaperCase<effects::Waveshaper> {
    static std::string name() { return "waveshaper"; }
    static std::unique_ptr<Kernel> make() { return std::make_unique<Kernel>(4.0f, 0.7f); }
};

struct FeedbackWaveshaperCase : MonoShaperCase<effects::FeedbackWaveshaper> {
    static std::string name() { return "feedback-waveshaper"; }
    static std::unique_ptr<Kernel> make() {
        return std::make_unique<Kernel>(kRate, 20.0f, 0.6f, 3000.0f, 0.8f);
    }
};

// Every kernel frame by frame; those with a process_block of their own (the rest inherit the frame-by-frame
// loop) also through it.
using EffectKernels =
    ::testing::Types<StereoSteps<LowpassSpec>, StereoSteps<DelaySpec>, StereoSteps<PlateReverbSpec>,
                     StereoSteps<CompressorSpec>, StereoSteps<SpringReverbSpec>, StereoSteps<TiltSpec>,
                     StereoSteps<SaturationSpec>, StereoSteps<SoftLimiterSpec>, WaveshaperCase,
                     FeedbackWaveshaperCase, StereoBlockPath<LowpassSpec>, StereoBlockPath<DelaySpec>,
                     StereoBlockPath<SpringReverbSpec>, StereoBlockPath<SaturationSpec>>;

// Runs the shared suite once for each entry of EffectKernels, with CaseName supplying the names in
// place of plain indices. A new spec or case is not tested until it is added to that list, and a
// kernel that gains a block path of its own needs a second entry.
INSTANTIATE_TYPED_TEST_SUITE_P(Effects, BlockIndependence, EffectKernels, CaseName);

}  // namespace
}  // namespace velmo::test
