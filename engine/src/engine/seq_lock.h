#pragma once

// SeqLock: a small value that one side writes now and then and the other reads often; a read retries while
// a write overlaps it, so it never sees a mixture of two writes. The engine publishes the state control
// threads read through it.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <type_traits>

namespace velmo::engine {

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

}  // namespace velmo::engine
