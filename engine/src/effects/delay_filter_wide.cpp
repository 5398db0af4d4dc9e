// The delay's feedback filters eight at a time, compiled for AVX2 (the build has no -march, so the rest of
// the engine stays on the x86-64 baseline). Callers ask dsp::avx2_available() first; each lane gives the bits
// the four-lane run gives.
//
// Thread: render. Real-time safe.

// The eight-wide lanes are passed by value between always-inlined helpers, for which the compiler warns that
// the calling convention differs without AVX; every such call is inlined into the AVX2 function below.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "effects/delay_filter.h"

namespace velmo::effects {

__attribute__((target("avx2"))) void FeedbackFilter::run_eight(const std::array<FeedbackFilter*, 8>& filters,
                                                               const std::array<const float*, 8>& in,
                                                               const std::array<float*, 8>& out,
                                                               std::size_t count) noexcept {
    run_lanes<dsp::Lanes8>(filters, in, out, count);
}

}  // namespace velmo::effects
