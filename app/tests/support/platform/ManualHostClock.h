#pragma once

// A host clock that moves only when a test moves it, so host times the engine and the output see are the
// test's.

#include <atomic>
#include <cstdint>

#include "platform/HostClock.h"

namespace velmo::test {

class ManualHostClock final : public platform::HostClock {
public:
    explicit ManualHostClock(std::uint64_t start = 1'000'000'000) : now_(start) {}
    std::uint64_t now() const override { return now_.load(std::memory_order_relaxed); }
    void set(std::uint64_t time) { now_.store(time, std::memory_order_relaxed); }
    void advance(std::uint64_t ticks) { now_.fetch_add(ticks, std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> now_;
};

}  // namespace velmo::test
