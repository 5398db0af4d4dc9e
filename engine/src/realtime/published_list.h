#pragma once

// PublishedList: a list of up to Capacity small items that the render thread republishes when it changes and
// control threads read one item at a time, without a lock. Its reads and publications are those of the one
// seqlock (SequenceCounter): a read that overlaps a publication retries, so it never sees a mixture of two
// publications, and the writer never waits. Reading one item copies one item, not the whole list, so a caller
// that walks a long list item by item does not copy it over and over.
//
// Threads: publish on the render thread (the only writer); size and at from any thread.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "realtime/seq_lock.h"

namespace velmo::realtime {

template <typename Item, std::size_t Capacity>
class PublishedList {
public:
    static_assert(std::is_trivially_copyable_v<Item>);

    PublishedList() noexcept = default;
    PublishedList(const PublishedList&) = delete;
    PublishedList& operator=(const PublishedList&) = delete;

    // Publishes `items` (those beyond Capacity are left out). Thread: render (single writer). Real-time safe.
    void publish(std::span<const Item> items) noexcept {
        const std::size_t count = std::min(items.size(), Capacity);
        counter_.begin_write();
        count_.store(count, std::memory_order_relaxed);
        for (std::size_t i = 0; i < count; ++i) {
            std::array<std::uint64_t, kWords> copy{};
            std::memcpy(copy.data(), &items[i], sizeof(Item));
            for (std::size_t w = 0; w < kWords; ++w) {
                words_[i][w].store(copy[w], std::memory_order_relaxed);
            }
        }
        counter_.end_write();
    }

    // The number of items last published. Thread: any.
    std::size_t size() const noexcept {
        return counter_.read([&] { return count_.load(std::memory_order_relaxed); });
    }

    // Item `index` of the last publication, or none beyond its end. Thread: any.
    std::optional<Item> at(std::size_t index) const noexcept {
        return counter_.read([&]() -> std::optional<Item> {
            if (index >= count_.load(std::memory_order_relaxed)) {
                return std::nullopt;
            }
            std::array<std::uint64_t, kWords> copy;
            for (std::size_t w = 0; w < kWords; ++w) {
                copy[w] = words_[index][w].load(std::memory_order_relaxed);
            }
            Item item{};
            std::memcpy(static_cast<void*>(&item), copy.data(), sizeof(Item));
            return item;
        });
    }

private:
    static constexpr std::size_t kWords = (sizeof(Item) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);

    SequenceCounter counter_;
    std::atomic<std::size_t> count_{0};
    std::array<std::array<std::atomic<std::uint64_t>, kWords>, Capacity> words_{};
};

}  // namespace velmo::realtime
