#pragma once

// What the processor offers beyond the x86-64 baseline the engine is built for. The kernels that have a
// wider path (eight float lanes with AVX2) ask once, when they are set up, and keep the answer, so the
// render thread never asks.
//
// Thread: any.

namespace velmo::dsp {

inline bool avx2_available() noexcept {
    // Also called before main (from static initialisers), where the processor model may not be read yet.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

}  // namespace velmo::dsp
