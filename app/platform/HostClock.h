#pragma once

// The host clock: nanoseconds of CLOCK_MONOTONIC_RAW, the clock Ableton Link uses on Linux, so host times
// from the audio output, the engine and Link sessions are directly comparable. The timebase is 1/1: one tick
// is one ns.

#include <cstdint>

namespace velmo::platform {

class HostClock {
public:
    virtual ~HostClock() = default;
    // Thread: any, including render. Real-time safe.
    virtual std::uint64_t now() const = 0;

    static constexpr double ticksPerSecond() { return 1e9; }
    static std::uint64_t secondsToTicks(double seconds);
    static double ticksToSeconds(std::uint64_t ticks) {
        return static_cast<double>(ticks) / ticksPerSecond();
    }
};

class SystemHostClock final : public HostClock {
public:
    std::uint64_t now() const override;
    static const SystemHostClock& shared();
};

}  // namespace velmo::platform
