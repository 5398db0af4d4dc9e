#pragma once

// The stretcher's kernels compiled for AVX2 (wsola_wide.cpp), called only where dsp::avx2_available().
//
// Thread: render. Real-time safe.

#include <cstddef>

namespace velmo::mixer {

// The dot products of count candidates, each n samples from mono + steps[k], with the reference, into dots
// (the values of wsola_dots.h's four-lane path).
void dot_products_wide(const float* mono, const std::size_t* steps, std::size_t count, const float* reference,
                       std::size_t n, float* dots) noexcept;

}  // namespace velmo::mixer
