#pragma once

// The two scales the engine knows: major and natural minor.

#include <array>
#include <cstdint>
#include <ostream>
#include <string_view>

namespace velmo::music {

enum class ScaleType : std::uint8_t { Major = 0, Minor = 1 };

// Semitones above the root of degrees 1…7.
// Thread: any. Pure.
const std::array<std::uint8_t, 7>& scale_intervals(ScaleType scale);

// "Major" or "Minor".
std::string_view to_string(ScaleType scale);
std::ostream& operator<<(std::ostream& out, ScaleType scale);

}  // namespace velmo::music
