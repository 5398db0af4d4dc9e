// The similarity search's dot products in eight lanes, compiled for AVX2 (the build has no -march, so the
// rest of the engine stays on the x86-64 baseline). The stretcher calls this only where
// dsp::avx2_available() says the processor has AVX2; it gives the four-lane path's values, bit for bit.
//
// Thread: render. Real-time safe.

#include <cstddef>

#include "mixer/wsola_wide.h"

// Everything defined from here on (the kernels included below) is compiled for AVX2.
#pragma GCC target("avx2")

#include "mixer/wsola_dots.h"

namespace velmo::mixer {

void dot_products_wide(const float* mono, const std::size_t* steps, std::size_t count, const float* reference,
                       std::size_t n, float* dots) noexcept {
    using WideLanes = float __attribute__((vector_size(32)));
    // Eight candidates: eight accumulators, the reference and a product fit the sixteen registers.
    lane_dot_products_at<WideLanes, 8>(mono, steps, count, reference, n, dots);
}

}  // namespace velmo::mixer
