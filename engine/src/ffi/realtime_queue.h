#pragma once

// The lock-free hand-over structures between the engine's control threads and its render thread.
//
// BoundedQueue: a fixed-capacity first-in-first-out queue for any number of producers and consumers, built on
// one sequence number per cell. Neither side ever waits: a push fails when the queue is full, a pop finds
// nothing when it is empty (or when the producer that claimed the next cell has not finished writing it; the
// pop then simply finds it on a later call). The render thread can therefore both post and take commands
// without a lock.
//
// SeqLock: a small value that one side writes now and then and the other reads often; a read retries while
// a write overlaps it, so it never sees a mixture of two writes.
//
// OwnedObject: a heap object of any type travelling inside a command, so that objects the render thread
// replaces can ride back to a control thread and be destroyed there.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace velmo::ffi {

template <typename T>
class BoundedQueue {
public:
    // Capacity is rounded up to a power of two (at least 2). Thread: control (allocates).
    explicit BoundedQueue(std::size_t capacity) {
        std::size_t size = 2;
        while (size < capacity) {
            size *= 2;
        }
        mask_ = size - 1;
        cells_ = std::make_unique<Cell[]>(size);
        for (std::size_t i = 0; i < size; ++i) {
            cells_[i].sequence.store(i, std::memory_order_relaxed);
        }
    }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    std::size_t capacity() const noexcept { return mask_ + 1; }

    // Moves the value in; false (value untouched) when the queue is full. Thread: any. Real-time safe.
    bool try_push(T& value) noexcept {
        std::size_t position = push_position_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position & mask_];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<std::ptrdiff_t>(sequence - position);
            if (difference == 0) {
                if (push_position_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.value = std::move(value);
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;
            } else {
                position = push_position_.load(std::memory_order_relaxed);
            }
        }
    }

    // Moves the oldest value out into `out`; false when nothing is ready. Thread: any. Real-time safe.
    bool try_pop(T& out) noexcept {
        std::size_t position = pop_position_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position & mask_];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<std::ptrdiff_t>(sequence - (position + 1));
            if (difference == 0) {
                if (pop_position_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    out = std::move(cell.value);
                    cell.sequence.store(position + mask_ + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;
            } else {
                position = pop_position_.load(std::memory_order_relaxed);
            }
        }
    }

    // Whether a value may be waiting (cheap; exact only when no push or pop runs). Thread: any.
    bool maybe_nonempty() const noexcept {
        return push_position_.load(std::memory_order_acquire) !=
               pop_position_.load(std::memory_order_acquire);
    }

private:
    static_assert(std::is_nothrow_move_assignable_v<T> && std::is_nothrow_default_constructible_v<T>);

    struct Cell {
        std::atomic<std::size_t> sequence{0};
        T value{};
    };

    std::unique_ptr<Cell[]> cells_;
    std::size_t mask_ = 1;
    // Producers and the consumer each keep their counter on a cache line of their own.
    alignas(64) std::atomic<std::size_t> push_position_{0};
    alignas(64) std::atomic<std::size_t> pop_position_{0};
};

template <typename T>
class SeqLock {
public:
    static_assert(std::is_trivially_copyable_v<T>);

    explicit SeqLock(const T& initial = T{}) noexcept { write_words(initial); }
    SeqLock(const SeqLock&) = delete;
    SeqLock& operator=(const SeqLock&) = delete;

    // Writers take turns on an atomic flag (they spin briefly, then yield). Thread: any control thread, or
    // a single writer that never meets another one.
    void store(const T& value) noexcept {
        int spins = 0;
        while (writer_.test_and_set(std::memory_order_acquire)) {
            if (++spins > kSpinsBeforeYield) {
                std::this_thread::yield();
            }
        }
        // No fences: a reader that sees any word of this write synchronises with its release store, so it
        // also sees the odd sequence stored before it and retries.
        const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);
        write_words(value);
        sequence_.store(sequence + 2, std::memory_order_release);
        writer_.clear(std::memory_order_release);
    }

    // A consistent copy, or none when `attempts` reads all overlapped a write. Thread: any. Real-time safe.
    std::optional<T> try_load(int attempts) const noexcept {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            const std::uint64_t before = sequence_.load(std::memory_order_acquire);
            if ((before & 1) != 0) {
                continue;
            }
            std::array<std::uint64_t, kWords> copy;
            for (std::size_t i = 0; i < kWords; ++i) {
                // Acquire: the second sequence load below cannot move ahead of these.
                copy[i] = words_[i].load(std::memory_order_acquire);
            }
            if (sequence_.load(std::memory_order_relaxed) == before) {
                T value{};
                std::memcpy(static_cast<void*>(&value), copy.data(), sizeof(T));
                return value;
            }
        }
        return std::nullopt;
    }

    // Retries until a read does not overlap a write (yielding after a while). Thread: any control thread.
    T load() const noexcept {
        for (;;) {
            if (std::optional<T> value = try_load(kSpinsBeforeYield)) {
                return *value;
            }
            std::this_thread::yield();
        }
    }

private:
    static constexpr std::size_t kWords = (sizeof(T) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    static constexpr int kSpinsBeforeYield = 64;

    void write_words(const T& value) noexcept {
        std::array<std::uint64_t, kWords> copy{};
        std::memcpy(copy.data(), &value, sizeof(T));
        for (std::size_t i = 0; i < kWords; ++i) {
            words_[i].store(copy[i], std::memory_order_release);
        }
    }

    std::atomic<std::uint64_t> sequence_{0};
    std::array<std::atomic<std::uint64_t>, kWords> words_{};
    std::atomic_flag writer_;
};

// A heap object of any type with the operation that destroys it. Moving it moves the ownership; nothing is
// allocated or freed by moving.
class OwnedObject {
public:
    OwnedObject() noexcept = default;
    template <typename T>
    explicit OwnedObject(std::unique_ptr<T> object) noexcept
        : pointer_(object.release()), destroy_([](void* p) { delete static_cast<T*>(p); }) {}
    OwnedObject(OwnedObject&& other) noexcept
        : pointer_(std::exchange(other.pointer_, nullptr)),
          destroy_(std::exchange(other.destroy_, nullptr)) {}
    OwnedObject& operator=(OwnedObject&& other) noexcept {
        if (this != &other) {
            reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
            destroy_ = std::exchange(other.destroy_, nullptr);
        }
        return *this;
    }
    OwnedObject(const OwnedObject&) = delete;
    OwnedObject& operator=(const OwnedObject&) = delete;
    ~OwnedObject() { reset(); }

    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    // Takes the object back out as the type it was made from (the caller knows it).
    template <typename T>
    std::unique_ptr<T> take() noexcept {
        destroy_ = nullptr;
        return std::unique_ptr<T>(static_cast<T*>(std::exchange(pointer_, nullptr)));
    }

    // Destroys the object. Thread: control only (frees memory).
    void reset() noexcept {
        if (pointer_ != nullptr && destroy_ != nullptr) {
            destroy_(pointer_);
        }
        pointer_ = nullptr;
        destroy_ = nullptr;
    }

private:
    void* pointer_ = nullptr;
    void (*destroy_)(void*) = nullptr;
};

}  // namespace velmo::ffi
