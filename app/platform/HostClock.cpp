#include "platform/HostClock.h"

#include <time.h>

#include <cmath>

namespace velmo::platform {

std::uint64_t HostClock::secondsToTicks(double seconds) {
    // Written as a negation so that NaN gives 0 too, like zero and negative times.
    if (!(seconds > 0.0)) {
        return 0;
    }
    const double ticks = seconds * ticksPerSecond();
    // Converting a double beyond the 64-bit range is undefined, so it is capped just below 2^64
    // (about 1.845e19); 0.5 s gives 500,000,000.
    return ticks >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(ticks);
}

std::uint64_t SystemHostClock::now() const {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &time);
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000ull +
           static_cast<std::uint64_t>(time.tv_nsec);
}

const SystemHostClock& SystemHostClock::shared() {
    static const SystemHostClock clock;
    return clock;
}

}  // namespace velmo::platform
