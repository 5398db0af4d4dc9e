#pragma once

// The most memory this process has held so far (VmHWM), for tests that show what a hostile peer, file or
// request cost: measured before and after, the difference is what it made the process hold at its peak.

#include <sys/resource.h>

namespace velmo::test {

// In kilobytes.
inline long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A sanitizer's allocator keeps what was freed a while, so peaks under one say nothing of what we hold.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kPeaksMeasured = false;
#else
inline constexpr bool kPeaksMeasured = true;
#endif

}  // namespace velmo::test
