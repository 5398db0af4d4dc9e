#pragma once

// Keyless hash of a 64-bit index, the source of the oscillators' repeatable noise: the same sample index
// always yields the same value, so a voice's noise depends only on the time since its trigger.

#include <cstdint>

namespace velmo::dsp {

// SipHash-1-3 with both keys 0 over the eight little-endian bytes of `value` (message length 8).
std::uint64_t hash_u64(std::uint64_t value);

// A hash mapped to -1…1: 2 × (hash as float) × 2^-64 − 1.
inline float to_bipolar(std::uint64_t hash) {
    return 2.0f * static_cast<float>(hash) * 0x1p-64f - 1.0f;
}

}  // namespace velmo::dsp
