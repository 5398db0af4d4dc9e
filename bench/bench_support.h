#pragma once

// What the per-sample benchmarks share: the block they process, the ns-per-sample counter, a fixed stereo
// noise input, the frame-by-frame and block-by-block runners of the effect benchmarks, and the clock that
// reports a render block's time as a share of its real-time budget.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace velmo::bench {

constexpr float kRate = 44100.0f;
constexpr std::size_t kBlock = 256;

// Reports the time per processed sample, for benchmarks that run kBlock samples per iteration.
inline void set_per_sample_counter(benchmark::State& state) {
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Reports the frames processed and the time per stereo frame, for benchmarks that run kBlock frames per
// iteration.
inline void report_frames(benchmark::State& state) {
    const auto frames = static_cast<double>(state.iterations() * kBlock);
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct StereoBlock {
    std::vector<float> left;
    std::vector<float> right;
};

// One block of uniform noise in −0.5…0.5 per side; the same seed always gives the same block.
inline StereoBlock stereo_noise(std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-0.5f, 0.5f);
    StereoBlock block{std::vector<float>(kBlock), std::vector<float>(kBlock)};
    for (std::size_t i = 0; i < kBlock; ++i) {
        block.left[i] = distribution(generator);
        block.right[i] = distribution(generator);
    }
    return block;
}

// Runs `input` through `frame(left, right)` (which returns a stereo frame) one frame at a time, one kBlock
// block per iteration, `between(block)` before each block (settings moves for the heavy cases), and reports
// the time per stereo frame.
template <typename Frame, typename Between>
void run_frames(benchmark::State& state, const StereoBlock& input, Frame frame, Between between) {
    std::uint64_t block = 0;
    for (auto _ : state) {
        between(block++);
        float sum = 0.0f;
        for (std::size_t i = 0; i < kBlock; ++i) {
            const auto y = frame(input.left[i], input.right[i]);
            sum += y.left + y.right;
        }
        benchmark::DoNotOptimize(sum);
    }
    report_frames(state);
}

// Runs `input` through kernel.process_block in place, one kBlock block per iteration in calls of `piece`
// frames each, as the loop channels run their effects, and reports the time per stereo frame.
template <typename Kernel>
void run_blocks(benchmark::State& state, Kernel& kernel, const StereoBlock& input,
                std::size_t piece = kBlock) {
    std::vector<float> left(kBlock);
    std::vector<float> right(kBlock);
    for (auto _ : state) {
        left = input.left;
        right = input.right;
        for (std::size_t start = 0; start < kBlock; start += piece) {
            kernel.process_block(left.data() + start, right.data() + start, std::min(piece, kBlock - start));
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    report_frames(state);
}

// Times the loop's iterations and reports their mean as a percentage of the block's real-time budget (the
// audio the block holds, in seconds) in the counter "budget_%".
class BudgetClock {
public:
    explicit BudgetClock(double budget_seconds) noexcept : budget_seconds_(budget_seconds) {}
    void start() noexcept { start_ = std::chrono::steady_clock::now(); }
    void stop() noexcept {
        total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    void report(benchmark::State& state) const {
        if (state.iterations() > 0) {
            state.counters["budget_%"] =
                total_ / static_cast<double>(state.iterations()) / budget_seconds_ * 100.0;
        }
    }

private:
    double budget_seconds_;
    std::chrono::steady_clock::time_point start_;
    double total_ = 0.0;
};

}  // namespace velmo::bench
