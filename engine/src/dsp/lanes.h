#pragma once

// Four floats in one SSE register (part of the x86-64 baseline, so no runtime dispatch is needed), with
// element-wise arithmetic through the compiler's vector extension, and the few bit-level helpers the
// lane-wise kernels need. Comparisons of Lanes give a LaneMask (all bits set where true), which selects
// lanes in a ?: expression. Lanes8 holds eight floats for code compiled for AVX2 and chosen at run time;
// the helpers take either width.
//
// Thread: any. Real-time safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace velmo::dsp {

using Lanes = float __attribute__((vector_size(16)));
using LaneMask = std::int32_t __attribute__((vector_size(16)));
using Lanes8 = float __attribute__((vector_size(32)));

// A vector of floats (Lanes or Lanes8), and the mask type its comparisons give.
template <class V>
concept FloatLanes = std::is_same_v < std::remove_cvref_t<decltype(std::declval<V>()[0])>,
float > &&(sizeof(V) == 16 || sizeof(V) == 32);
template <FloatLanes V>
using MaskOf = decltype(std::declval<V>() < std::declval<V>());

template <FloatLanes V>
[[gnu::always_inline]] inline V lanes_abs(V x) noexcept {
    return reinterpret_cast<V>(reinterpret_cast<MaskOf<V>>(x) & 0x7fffffff);
}

// The magnitude of `magnitude` with the sign of `sign`, lane by lane (std::copysign).
template <FloatLanes V>
[[gnu::always_inline]] inline V lanes_copysign(V magnitude, V sign) noexcept {
    constexpr std::int32_t kSignBit = INT32_MIN;
    return reinterpret_cast<V>((reinterpret_cast<MaskOf<V>>(magnitude) & ~kSignBit) |
                               (reinterpret_cast<MaskOf<V>>(sign) & kSignBit));
}

// Four frames of four sides, frame f holding side s in lane s, into each side's own run: sides[s][at + f].
// Four vector stores in place of sixteen single floats.
[[gnu::always_inline]] inline void store_sides(const std::array<Lanes, 4>& frames,
                                               const std::array<float*, 4>& sides, std::size_t at) noexcept {
    const Lanes low01 = __builtin_shufflevector(frames[0], frames[1], 0, 4, 1, 5);
    const Lanes high01 = __builtin_shufflevector(frames[0], frames[1], 2, 6, 3, 7);
    const Lanes low23 = __builtin_shufflevector(frames[2], frames[3], 0, 4, 1, 5);
    const Lanes high23 = __builtin_shufflevector(frames[2], frames[3], 2, 6, 3, 7);
    const std::array<Lanes, 4> runs{__builtin_shufflevector(low01, low23, 0, 1, 4, 5),
                                    __builtin_shufflevector(low01, low23, 2, 3, 6, 7),
                                    __builtin_shufflevector(high01, high23, 0, 1, 4, 5),
                                    __builtin_shufflevector(high01, high23, 2, 3, 6, 7)};
    for (std::size_t side = 0; side < 4; ++side) {
        std::memcpy(sides[side] + at, &runs[side], sizeof(Lanes));
    }
}

}  // namespace velmo::dsp
