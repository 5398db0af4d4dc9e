#pragma once

// A setting that a control thread writes while the render thread reads it every sample: one relaxed atomic
// word, so neither side waits and no read is torn, and the render thread picks up a new value at some sample
// of the current or the next block. Copying takes a snapshot, so the kernels and voices that hold such
// settings stay copyable and movable values.

#include <atomic>

namespace velmo::dsp {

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

}  // namespace velmo::dsp
