/*
 * Gives each scale's semitone steps and its text; only Minor is tested for, so another value reads
 * as major in both.
 */
#include "music/scales.h"

namespace velmo::music {
namespace {

constexpr std::array<std::uint8_t, 7> kMajor = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<std::uint8_t, 7> kNaturalMinor = {0, 2, 3, 5, 7, 8, 10};

}  // namespace

const std::array<std::uint8_t, 7>& scale_intervals(ScaleType scale) {
    // Both tables have static storage, so the returned reference stays valid.
    return scale == ScaleType::Minor ? kNaturalMinor : kMajor;
}

std::string_view to_string(ScaleType scale) {
    return scale == ScaleType::Minor ? "Minor" : "Major";
}

std::ostream& operator<<(std::ostream& out, ScaleType scale) {
    return out << to_string(scale);
}

}  // namespace velmo::music
