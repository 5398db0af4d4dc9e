#pragma once

// Four floats in one SSE register (part of the x86-64 baseline, so no runtime dispatch is needed), with
// element-wise arithmetic through the compiler's vector extension, and the few bit-level helpers the
// lane-wise kernels need. Comparisons of Lanes give a LaneMask (all bits set where true), which selects
// lanes in a ?: expression.
//
// Thread: any. Real-time safe.

#include <cstdint>

namespace velmo::dsp {

using Lanes = float __attribute__((vector_size(16)));
using LaneMask = std::int32_t __attribute__((vector_size(16)));

inline Lanes lanes_abs(Lanes x) noexcept {
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(x) &
                                   LaneMask{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff});
}

// The magnitude of `magnitude` with the sign of `sign`, lane by lane (std::copysign).
inline Lanes lanes_copysign(Lanes magnitude, Lanes sign) noexcept {
    const LaneMask sign_bit = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    return reinterpret_cast<Lanes>((reinterpret_cast<LaneMask>(magnitude) & ~sign_bit) |
                                   (reinterpret_cast<LaneMask>(sign) & sign_bit));
}

}  // namespace velmo::dsp
