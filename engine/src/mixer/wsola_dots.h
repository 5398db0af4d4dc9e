#pragma once

// The similarity search's dot products, written once for vectors of four floats (the x86-64 baseline) and
// of eight (AVX2, where the processor has it). Each candidate keeps eight running sums, sample i of every
// group of eight adding into sum i, and folds them in one fixed order: an eight-lane register holds exactly
// the two four-lane sums of the baseline, so both widths give the same bits, and scoring several candidates
// at once gives each the value it gets alone. Several candidates share each load of the reference, and
// their independent chains of additions overlap.
//
// The functions here have internal linkage on purpose: wsola_wide.cpp compiles this header for AVX2, and a
// shared out-of-line copy could otherwise let the linker hand AVX2 code to the baseline path.
//
// Thread: render. Real-time safe.

#include <array>
#include <cstddef>
#include <cstring>

namespace velmo::mixer {
namespace {

template <class V, std::size_t kCount>
[[gnu::always_inline]] inline std::array<float, kCount> lane_dot_products(
    const std::array<const float*, kCount>& candidates, const float* reference, std::size_t n) noexcept {
    constexpr std::size_t kLanes = sizeof(V) / sizeof(float);
    constexpr std::size_t kParts = 8 / kLanes;
    std::array<std::array<V, kParts>, kCount> sums{};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (std::size_t p = 0; p < kParts; ++p) {
            V r;
            std::memcpy(&r, reference + i + p * kLanes, sizeof r);
            for (std::size_t c = 0; c < kCount; ++c) {
                V x;
                std::memcpy(&x, candidates[c] + i + p * kLanes, sizeof x);
                sums[c][p] += x * r;
            }
        }
    }
    std::array<float, kCount> dots;
    for (std::size_t c = 0; c < kCount; ++c) {
        std::array<float, 8> lanes;
        std::memcpy(lanes.data(), sums[c].data(), sizeof lanes);
        const float s0 = lanes[0] + lanes[4];
        const float s1 = lanes[1] + lanes[5];
        const float s2 = lanes[2] + lanes[6];
        const float s3 = lanes[3] + lanes[7];
        float dot = (s0 + s1) + (s2 + s3);
        for (std::size_t j = i; j < n; ++j) {
            dot += candidates[c][j] * reference[j];
        }
        dots[c] = dot;
    }
    return dots;
}

// The dot products of count candidates (each n samples from mono + steps[k]) with the reference, into dots,
// kGroup at a time. A last, partial group is filled up with its last candidate again rather than scored
// one by one: a lone candidate waits on its own chains of additions, and a whole group costs little more.
template <class V, std::size_t kGroup>
[[gnu::always_inline]] inline void lane_dot_products_at(const float* mono, const std::size_t* steps,
                                                        std::size_t count, const float* reference,
                                                        std::size_t n, float* dots) noexcept {
    for (std::size_t k = 0; k < count; k += kGroup) {
        const std::size_t in_group = count - k < kGroup ? count - k : kGroup;
        std::array<const float*, kGroup> candidates;
        for (std::size_t c = 0; c < kGroup; ++c) {
            candidates[c] = mono + steps[k + (c < in_group ? c : in_group - 1)];
        }
        const std::array<float, kGroup> group = lane_dot_products<V, kGroup>(candidates, reference, n);
        std::memcpy(dots + k, group.data(), in_group * sizeof(float));
    }
}

}  // namespace
}  // namespace velmo::mixer
