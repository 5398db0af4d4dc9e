#pragma once

// Drives an effect kernel over real signals for the kernel tests: stereo runs with settings changed at exact
// sample positions. (That the result does not depend on how a host slices its blocks is the shared typed test
// in block_independence_test.cpp.)

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "dsp/stereo_frame.h"
#include "support/signals.h"

namespace velmo::test {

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

// Runs the pair through process_stereo, calling each automation right before its frame, as a host applying
// parameter words would.
template <typename Kernel>
Stereo run_stereo(Kernel& kernel, const std::vector<float>& left, const std::vector<float>& right,
                  const std::vector<Automation<Kernel>>& automation = {}) {
    Stereo out{std::vector<float>(left.size()), std::vector<float>(left.size())};
    std::size_t next_event = 0;
    for (std::size_t frame = 0; frame < left.size(); ++frame) {
        while (next_event < automation.size() && automation[next_event].frame == frame) {
            automation[next_event].apply(kernel);
            ++next_event;
        }
        const dsp::StereoFrame y = kernel.process_stereo(left[frame], right[frame]);
        out.left[frame] = y.left;
        out.right[frame] = y.right;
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

}  // namespace velmo::test
