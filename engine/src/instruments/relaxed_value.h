#pragma once

// A plain voice setting that the C interface writes from a control thread while the render thread reads it
// every sample: one relaxed atomic word, so neither side waits and no read is torn. Copying takes a snapshot,
// so the voices that hold such settings stay copyable values.

#include <atomic>

namespace velmo::instruments {

template <typename T>
class RelaxedValue {
public:
    static_assert(std::atomic<T>::is_always_lock_free);

    RelaxedValue() noexcept : value_(T{}) {}
    explicit RelaxedValue(T value) noexcept : value_(value) {}
    RelaxedValue(const RelaxedValue& other) noexcept : value_(other.load()) {}
    RelaxedValue& operator=(const RelaxedValue& other) noexcept {
        store(other.load());
        return *this;
    }

    // Thread: any.
    T load() const noexcept { return value_.load(std::memory_order_relaxed); }
    // Thread: any.
    void store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};

}  // namespace velmo::instruments
