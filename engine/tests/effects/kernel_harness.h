#pragma once

// Drives an effect kernel over real signals for the kernel tests: stereo runs with settings changed at exact
// sample positions, split into blocks of any shape, so one test can prove that the result does not depend on
// how a host slices its blocks.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "dsp/stereo_frame.h"
#include "support/signals.h"

namespace velmo::test::kernels {

inline constexpr double kRate = 44100.0;
inline constexpr float kRateF = 44100.0f;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// A change of settings at an exact frame.
template <typename Kernel>
struct Automation {
    std::size_t frame;
    std::function<void(Kernel&)> apply;
};

// Runs the pair through process_stereo, calling each automation right before its frame, in blocks of the
// given sizes (empty: one block). Block sizes must sum to the signal length.
template <typename Kernel>
Stereo run_stereo(Kernel& kernel, const std::vector<float>& left, const std::vector<float>& right,
                  const std::vector<Automation<Kernel>>& automation = {},
                  const std::vector<std::size_t>& blocks = {}) {
    Stereo out{std::vector<float>(left.size()), std::vector<float>(left.size())};
    std::vector<std::size_t> sizes = blocks.empty() ? std::vector<std::size_t>{left.size()} : blocks;
    std::size_t frame = 0;
    std::size_t next_event = 0;
    for (std::size_t size : sizes) {
        // One block: events inside it fire at their own frame, as a host applying parameter words would.
        for (std::size_t i = 0; i < size; ++i, ++frame) {
            while (next_event < automation.size() && automation[next_event].frame == frame) {
                automation[next_event].apply(kernel);
                ++next_event;
            }
            const dsp::StereoFrame y = kernel.process_stereo(left[frame], right[frame]);
            out.left[frame] = y.left;
            out.right[frame] = y.right;
        }
    }
    return out;
}

// Mono: process() sample by sample.
template <typename Kernel>
std::vector<float> run_mono(Kernel& kernel, const std::vector<float>& input) {
    std::vector<float> out(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        out[i] = kernel.process(input[i]);
    }
    return out;
}

// Block shapes for the independence check: whole, one frame at a time, thirds, and uneven seeded sizes.
inline std::vector<std::vector<std::size_t>> block_shapes(std::size_t total) {
    std::vector<std::vector<std::size_t>> shapes;
    shapes.push_back({total});
    shapes.push_back(std::vector<std::size_t>(total, 1));
    shapes.push_back({total / 3, total / 3, total - 2 * (total / 3)});
    shapes.push_back(uneven_blocks(total, 11, 700));
    return shapes;
}

inline bool bit_identical(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Compares bit patterns through ==, with NaN never expected here.
        if (!(a[i] == b[i])) {
            return false;
        }
    }
    return true;
}

// The samples [first, last) of a signal.
inline std::vector<float> slice(const std::vector<float>& signal, std::size_t first, std::size_t last) {
    return std::vector<float>(signal.begin() + static_cast<std::ptrdiff_t>(first),
                              signal.begin() + static_cast<std::ptrdiff_t>(last));
}

inline double sum(const std::vector<float>& signal, std::size_t first, std::size_t last) {
    double total = 0.0;
    for (std::size_t i = first; i < last && i < signal.size(); ++i) {
        total += signal[i];
    }
    return total;
}

inline std::vector<float> mono_sum(const Stereo& stereo) {
    std::vector<float> out(stereo.left.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = 0.5f * (stereo.left[i] + stereo.right[i]);
    }
    return out;
}

}  // namespace velmo::test::kernels
