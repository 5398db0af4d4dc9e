#pragma once

// The one seqlock: state that one side writes now and then and other threads read often, without either
// side waiting for the other. A write makes the sequence odd, stores its fields and makes it even again; a
// read that saw an odd sequence, or a sequence that changed under it, retries, so it never sees a mixture
// of two writes.
//
// SequenceCounter is the protocol on its own, for state whose fields are atomics of their own (a snapshot
// read one field at a time); SeqLock<T> keeps a small trivially copyable value in atomic words and copies it
// whole.
//
// Threads: one writer at a time (SeqLock::store lets writers take turns); readers on any thread. The writer
// never waits for a reader.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <type_traits>

namespace velmo::realtime {

// Readers retry this often before they give up their time slice between attempts.
inline constexpr int kSpinsBeforeYield = 64;

class SequenceCounter {
public:
    SequenceCounter() noexcept = default;
    SequenceCounter(const SequenceCounter&) = delete;
    SequenceCounter& operator=(const SequenceCounter&) = delete;

    // Opens a write: the fields are stored (as atomics, relaxed is enough) between the two calls.
    // Thread: the single writer. Real-time safe.
    void begin_write() noexcept {
        const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);
        // A reader that sees any of the following stores also sees the odd sequence and retries.
        std::atomic_thread_fence(std::memory_order_release);
    }
    // Closes a write. Thread: the single writer. Real-time safe.
    void end_write() noexcept {
        sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // One attempt: `read_fields()` runs and its result is returned when no write overlapped it; none
    // otherwise. `sequence`, when given, receives the (even) sequence the read belongs to. Thread: any.
    // Real-time safe when `read_fields` is.
    template <typename Read>
    auto try_read(Read&& read_fields, std::uint64_t* sequence = nullptr) const
        noexcept(noexcept(read_fields())) -> std::optional<decltype(read_fields())> {
        const std::uint64_t before = sequence_.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            return std::nullopt;
        }
        auto value = read_fields();
        // The fields' loads above cannot move below the second sequence load.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) != before) {
            return std::nullopt;
        }
        if (sequence != nullptr) {
            *sequence = before;
        }
        return value;
    }

    // Retries until a read does not overlap a write, yielding between attempts after a while.
    // Thread: any control thread.
    template <typename Read>
    auto read(Read&& read_fields, std::uint64_t* sequence = nullptr) const noexcept(noexcept(read_fields())) {
        for (int attempt = 0;; ++attempt) {
            if (auto value = try_read(read_fields, sequence)) {
                return *std::move(value);
            }
            if (attempt > kSpinsBeforeYield) {
                std::this_thread::yield();
            }
        }
    }

private:
    std::atomic<std::uint64_t> sequence_{0};
};

// A small value kept as atomic words under a SequenceCounter.
template <typename T>
class SeqLock {
public:
    static_assert(std::is_trivially_copyable_v<T>);

    explicit SeqLock(const T& initial = T{}) noexcept { write_words(initial); }
    SeqLock(const SeqLock&) = delete;
    SeqLock& operator=(const SeqLock&) = delete;

    // Writers take turns on an atomic flag (they spin briefly, then yield). Thread: any control thread, or
    // a single writer that never meets another one (then it never waits: the render thread may store).
    void store(const T& value) noexcept {
        int spins = 0;
        while (writer_.test_and_set(std::memory_order_acquire)) {
            if (++spins > kSpinsBeforeYield) {
                std::this_thread::yield();
            }
        }
        counter_.begin_write();
        write_words(value);
        counter_.end_write();
        writer_.clear(std::memory_order_release);
    }

    // A consistent copy, or none when `attempts` reads all overlapped a write. Thread: any. Real-time safe.
    std::optional<T> try_load(int attempts) const noexcept {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (std::optional<T> value = counter_.try_read([this] { return read_words(); })) {
                return value;
            }
        }
        return std::nullopt;
    }

    // Retries until a read does not overlap a write (yielding after a while). Thread: any control thread.
    T load() const noexcept {
        return counter_.read([this] { return read_words(); });
    }

private:
    static constexpr std::size_t kWords = (sizeof(T) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);

    void write_words(const T& value) noexcept {
        std::array<std::uint64_t, kWords> copy{};
        std::memcpy(copy.data(), &value, sizeof(T));
        for (std::size_t i = 0; i < kWords; ++i) {
            words_[i].store(copy[i], std::memory_order_relaxed);
        }
    }
    T read_words() const noexcept {
        std::array<std::uint64_t, kWords> copy;
        for (std::size_t i = 0; i < kWords; ++i) {
            copy[i] = words_[i].load(std::memory_order_relaxed);
        }
        T value{};
        std::memcpy(static_cast<void*>(&value), copy.data(), sizeof(T));
        return value;
    }

    SequenceCounter counter_;
    std::array<std::atomic<std::uint64_t>, kWords> words_{};
    std::atomic_flag writer_;
};

}  // namespace velmo::realtime
