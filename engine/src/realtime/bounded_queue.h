#pragma once

// BoundedQueue: a fixed-capacity first-in-first-out queue for any number of producers and consumers, built on
// one sequence number per cell. Neither side ever waits: a push fails when the queue is full, a pop finds
// nothing when it is empty (or when the producer that claimed the next cell has not finished writing it; the
// pop then simply finds it on a later call). The render thread can therefore both post and take commands
// without a lock: it carries the engine's command mailbox and its retire list.

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace velmo::realtime {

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

    // Whether the next push finds room. Exact for a lone producer (or producers taking turns under a lock of
    // their own): pops only make room, so the room found here is still there at that producer's next push.
    // Thread: any. Real-time safe.
    bool has_room() const noexcept {
        const std::size_t position = push_position_.load(std::memory_order_relaxed);
        return cells_[position & mask_].sequence.load(std::memory_order_acquire) == position;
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

}  // namespace velmo::realtime
