#pragma once

// A short list with its storage inline. The music-theory operations hand back at most a handful of notes or
// chords; keeping them inside the value lets the render thread voice a recorded chord without touching the
// heap, while callers still read them as an ordinary sequence.

#include <array>
#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace velmo::music {

template <typename T, std::size_t Capacity>
class FixedList {
public:
    FixedList() = default;
    FixedList(std::initializer_list<T> values) {
        for (const T& value : values) {
            push_back(value);
        }
    }

    // Appending beyond the capacity is a programming error: every producer knows its largest result.
    void push_back(const T& value) {
        assert(size_ < Capacity);
        if (size_ < Capacity) {
            items_[size_++] = value;
        }
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    static constexpr std::size_t capacity() { return Capacity; }

    T& operator[](std::size_t index) { return items_[index]; }
    const T& operator[](std::size_t index) const { return items_[index]; }

    T* begin() { return items_.data(); }
    T* end() { return items_.data() + size_; }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + size_; }
    const T* data() const { return items_.data(); }

    std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

    friend bool operator==(const FixedList& a, const FixedList& b) {
        if (a.size_ != b.size_) {
            return false;
        }
        for (std::size_t i = 0; i < a.size_; ++i) {
            if (!(a.items_[i] == b.items_[i])) {
                return false;
            }
        }
        return true;
    }

private:
    std::array<T, Capacity> items_{};
    std::size_t size_ = 0;
};

}  // namespace velmo::music
