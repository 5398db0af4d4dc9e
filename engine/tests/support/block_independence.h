#pragma once

// One typed test for every kernel that processes audio: the same input run whole, one frame at a time, in
// thirds and in uneven blocks from fixed seeds gives the same samples, bit for bit. A kernel that carries
// state wrongly across a block boundary (a setting re-read at a block start, a smoother restarted, a counter
// kept per block) fails here. Each area's test file lists its kernels as cases and instantiates the test for
// them; on a failure the reference and the differing run are written as WAV files to the test's output
// folder, so a person can listen to both.
//
// A case says how a host drives its kernel through one block:
//
//   struct SomeCase {
//       static std::string name();                 // names the test and the written signals
//       static constexpr std::size_t kFrames = 20000;
//       static constexpr int kChannels = 2;        // samples appended per frame
//       using Kernel = ...;
//       static std::unique_ptr<Kernel> make();
//       // Renders frames [first, first + count) as one block, appending kChannels samples per frame.
//       // Settings that change at a frame change at that frame whatever the block's bounds.
//       static void render_block(Kernel&, std::size_t first, std::size_t count, std::vector<float>& out);
//
//       // Optional: readings taken after the last block (peaks, counters), compared like the samples.
//       static void finish(Kernel&, std::vector<float>& out);
//       // Optional: what every run must also show once it has ended.
//       static void check(const Kernel&);
//       // Optional: an independent reference the whole run must equal too (a block path against its steps).
//       static std::vector<float> reference();
//       // Optional: a split of the case's own beside the shared ones.
//       static constexpr std::uint32_t kSeed = 5;
//       static constexpr std::size_t kLargestBlock = 900;
//       // Optional: the whole run's peak must exceed this (default 0.01), so a silent kernel cannot pass.
//       static constexpr double kAudible = 0.01;
//   };
//
// Threads: everything runs on the test's thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/debug_wav.h"
#include "support/signals.h"

namespace velmo::test {

struct BlockShape {
    std::string name;
    std::vector<std::size_t> sizes;
};

// Whole, one frame at a time, thirds (the last takes the remainder), and uneven seeded sizes up to 700
// frames, with the case's own seeded split when it has one.
template <typename Case>
std::vector<BlockShape> shapes_for() {
    const std::size_t total = Case::kFrames;
    std::vector<BlockShape> shapes;
    shapes.push_back({"whole", {total}});
    shapes.push_back({"sample-by-sample", std::vector<std::size_t>(total, 1)});
    shapes.push_back({"thirds", {total / 3, total / 3, total - 2 * (total / 3)}});
    shapes.push_back({"uneven-7", uneven_blocks(total, 7, 700)});
    shapes.push_back({"uneven-11", uneven_blocks(total, 11, 700)});
    if constexpr (requires { Case::kSeed; }) {
        std::size_t largest = 700;
        if constexpr (requires { Case::kLargestBlock; }) {
            largest = Case::kLargestBlock;
        }
        shapes.push_back({"uneven-own", uneven_blocks(total, Case::kSeed, largest)});
    }
    return shapes;
}

template <typename Case>
std::vector<float> run_in_blocks(const std::vector<std::size_t>& sizes) {
    const auto kernel = Case::make();
    std::vector<float> out;
    out.reserve(Case::kFrames * static_cast<std::size_t>(Case::kChannels));
    std::size_t first = 0;
    for (const std::size_t size : sizes) {
        Case::render_block(*kernel, first, size, out);
        first += size;
    }
    if constexpr (requires(std::vector<float> & o) { Case::finish(*kernel, o); }) {
        Case::finish(*kernel, out);
    }
    if constexpr (requires { Case::check(*kernel); }) {
        Case::check(*kernel);
    }
    return out;
}

// The first sample where the runs differ (bit patterns through ==, NaN never expected), or -1.
inline long first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (!(a[i] == b[i])) {
            return static_cast<long>(i);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<long>(common);
}

// Both signals to the test's output folder, named after the case and the split.
template <typename Case>
std::string write_both(const std::string& run, const std::vector<float>& expected,
                       const std::vector<float>& got) {
    const std::string stem = "block-independence-" + Case::name() + "-" + run;
    const std::string expected_path = write_debug_wav(stem + "-expected", expected, Case::kChannels, 44100.0);
    const std::string got_path = write_debug_wav(stem + "-got", got, Case::kChannels, 44100.0);
    return expected_path + " and " + got_path;
}

template <typename Case>
void expect_same(const std::string& run, const std::vector<float>& expected, const std::vector<float>& got) {
    const long at = first_difference(expected, got);
    if (at < 0) {
        return;
    }
    const auto channels = static_cast<long>(Case::kChannels);
    ADD_FAILURE() << run << " differs from the reference first at frame " << at / channels << " (channel "
                  << at % channels << "): "
                  << (static_cast<std::size_t>(at) < expected.size() ? expected[static_cast<std::size_t>(at)]
                                                                     : 0.0f)
                  << " expected, "
                  << (static_cast<std::size_t>(at) < got.size() ? got[static_cast<std::size_t>(at)] : 0.0f)
                  << " got; both written to " << write_both<Case>(run, expected, got);
}

template <typename Case>
class BlockIndependence : public ::testing::Test {};

TYPED_TEST_SUITE_P(BlockIndependence);

TYPED_TEST_P(BlockIndependence, SameOutputWholeSampleBySampleInThirdsAndInUnevenBlocks) {
    using Case = TypeParam;
    const std::vector<BlockShape> shapes = shapes_for<Case>();
    const std::vector<float> whole = run_in_blocks<Case>(shapes.front().sizes);
    ASSERT_GE(whole.size(), Case::kFrames * static_cast<std::size_t>(Case::kChannels));
    ASSERT_TRUE(all_finite(whole));
    double audible = 0.01;
    if constexpr (requires { Case::kAudible; }) {
        audible = Case::kAudible;
    }
    EXPECT_GT(peak(whole.data(), Case::kFrames * static_cast<std::size_t>(Case::kChannels)), audible)
        << "the reference run is silent, so it proves nothing";
    if constexpr (requires { Case::reference(); }) {
        expect_same<Case>("whole-against-its-reference", Case::reference(), whole);
    }
    for (std::size_t s = 1; s < shapes.size(); ++s) {
        expect_same<Case>(shapes[s].name, whole, run_in_blocks<Case>(shapes[s].sizes));
    }
}

REGISTER_TYPED_TEST_SUITE_P(BlockIndependence, SameOutputWholeSampleBySampleInThirdsAndInUnevenBlocks);

// Names each instantiated case after its kernel.
struct CaseName {
    template <typename Case>
    static std::string GetName(int) {
        std::string name = Case::name();
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    }
};

// Drivers for stereo kernels (the effects and the effect chain), built from a kernel setup:
//
//   struct LowpassSpec {
//       using Kernel = ...;
//       static constexpr const char* kName = "lowpass";
//       static constexpr std::size_t kFrames = 20000;
//       static std::unique_ptr<Kernel> make();
//       static StereoInput make_input();                      // kFrames frames
//       static std::vector<Change<Kernel>> make_changes();
//   };
//
// StereoSteps<Setup> runs the pair through process_stereo frame by frame, each change right before its frame.
// StereoBlockPath<Setup> runs it through process_block, a block cut where a change falls (as a host applying
// settings at their frame does), and must also equal the steps run whole.

struct StereoInput {
    std::vector<float> left;
    std::vector<float> right;
};

template <typename Kernel>
struct Change {
    std::size_t frame;
    void (*apply)(Kernel&);
};

template <typename Kernel>
void apply_changes_at(Kernel& kernel, const std::vector<Change<Kernel>>& changes, std::size_t frame) {
    for (const Change<Kernel>& change : changes) {
        if (change.frame == frame) {
            change.apply(kernel);
        }
    }
}

// The setup's input and changes, made once.
template <typename Setup>
struct SpecData {
    static const StereoInput& input() {
        static const StereoInput in = Setup::make_input();
        return in;
    }
    static const std::vector<Change<typename Setup::Kernel>>& changes() {
        static const std::vector<Change<typename Setup::Kernel>> list = Setup::make_changes();
        return list;
    }
};

template <typename Setup>
struct StereoSteps : Setup {
    using Kernel = typename Setup::Kernel;
    static constexpr int kChannels = 2;
    static std::string name() { return std::string(Setup::kName) + "-steps"; }

    static void render_block(Kernel& kernel, std::size_t first, std::size_t count, std::vector<float>& out) {
        const StereoInput& in = SpecData<Setup>::input();
        for (std::size_t i = first; i < first + count; ++i) {
            apply_changes_at(kernel, SpecData<Setup>::changes(), i);
            const auto y = kernel.process_stereo(in.left[i], in.right[i]);
            out.push_back(y.left);
            out.push_back(y.right);
        }
    }
};

template <typename Setup>
struct StereoBlockPath : Setup {
    using Kernel = typename Setup::Kernel;
    static constexpr int kChannels = 2;
    static std::string name() { return std::string(Setup::kName) + "-block-path"; }

    static void render_block(Kernel& kernel, std::size_t first, std::size_t count, std::vector<float>& out) {
        const StereoInput& in = SpecData<Setup>::input();
        const std::size_t end = first + count;
        for (std::size_t start = first; start < end;) {
            apply_changes_at(kernel, SpecData<Setup>::changes(), start);
            std::size_t stop = end;
            for (const Change<Kernel>& change : SpecData<Setup>::changes()) {
                if (change.frame > start && change.frame < stop) {
                    stop = change.frame;
                }
            }
            std::vector<float> left(in.left.begin() + static_cast<std::ptrdiff_t>(start),
                                    in.left.begin() + static_cast<std::ptrdiff_t>(stop));
            std::vector<float> right(in.right.begin() + static_cast<std::ptrdiff_t>(start),
                                     in.right.begin() + static_cast<std::ptrdiff_t>(stop));
            kernel.process_block(left.data(), right.data(), left.size());
            for (std::size_t i = 0; i < left.size(); ++i) {
                out.push_back(left[i]);
                out.push_back(right[i]);
            }
            start = stop;
        }
    }

    static std::vector<float> reference() { return run_in_blocks<StereoSteps<Setup>>({Setup::kFrames}); }
};

}  // namespace velmo::test
