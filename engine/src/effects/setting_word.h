#pragma once

// A kernel setting that a control thread writes while the render thread reads it once per sample. It is one
// relaxed atomic word: the render thread never waits for it and picks up the new value at some sample of the
// current or the next block. Copying and moving take a snapshot, so kernels that hold settings stay movable
// into their effect slot.

#include <atomic>
#include <cmath>

namespace velmo::effects {

template <typename T>
class SettingWord {
public:
    static_assert(std::atomic<T>::is_always_lock_free);

    SettingWord() noexcept : value_(T{}) {}
    explicit SettingWord(T value) noexcept : value_(value) {}
    SettingWord(const SettingWord& other) noexcept : value_(other.load()) {}
    SettingWord& operator=(const SettingWord& other) noexcept {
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

// Stores value clamped to low…high. A NaN is refused and leaves the setting as it was: its sound would be the
// same (a smoother never takes a NaN target), but a getter would otherwise report NaN back to the caller.
inline void store_clamped(SettingWord<float>& setting, float value, float low, float high) noexcept {
    if (std::isnan(value)) {
        return;
    }
    setting.store(std::fmin(std::fmax(value, low), high));
}

}  // namespace velmo::effects
