// The spring reverb's run passes in eight lanes, compiled for AVX2 (the build has no -march, so the rest of
// the engine stays on the x86-64 baseline). The reverb calls these only where dsp::avx2_available() says
// the processor has AVX2; they compute what the four-lane passes compute, bit for bit.
//
// Thread: render. Real-time safe.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "dsp/numeric.h"
#include "effects/spring_reverb.h"

// Everything defined from here on (the run passes included below) is compiled for AVX2; what the headers
// above defined keeps the baseline.
#pragma GCC target("avx2")

#include "effects/spring_runs.h"

namespace velmo::effects {

void open_wide(const RunRings& rings, const RunSettings& settings, const float* samples, std::size_t count,
               float* dry, float* drive) noexcept {
    open_lanes<WideLanes>(rings, settings, samples, count, dry, drive);
}

bool stage_wide(const RunRings& rings, const RunSettings& settings, const float* dry, const float* feedback,
                std::size_t count, float* wet, float* samples) noexcept {
    return stage_lanes<WideLanes>(rings, settings, dry, feedback, count, wet, samples);
}

}  // namespace velmo::effects
