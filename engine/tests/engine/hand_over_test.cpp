// The lock-free hand-over structures under real contention: nothing is lost, duplicated, reordered or torn.

#include "engine/bounded_queue.h"
#include "engine/owned_object.h"
#include "engine/published_list.h"
#include "engine/seq_lock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace velmo::engine {
namespace {

TEST(BoundedQueue, KeepsOrderAndRefusesWhenFull) {
    BoundedQueue<int> queue(4);
    EXPECT_EQ(queue.capacity(), 4u);
    for (int i = 0; i < 4; ++i) {
        // try_push takes a named variable because a successful push may move the value out of it.
        int value = i;
        EXPECT_TRUE(queue.try_push(value));
    }
    int extra = 99;
    EXPECT_FALSE(queue.try_push(extra));
    // A refused push must leave the value with the caller. The retry loops of the producers in the
    // next test depend on this, as they offer the same variable again until it fits.
    EXPECT_EQ(extra, 99);
    for (int i = 0; i < 4; ++i) {
        int value = -1;
        ASSERT_TRUE(queue.try_pop(value));
        EXPECT_EQ(value, i);
    }
    int value = -1;
    EXPECT_FALSE(queue.try_pop(value));
    EXPECT_FALSE(queue.maybe_nonempty());
}

// Order is promised per producer only, since the threads interleave freely. Each value therefore
// carries its producer in the upper 32 bits and a running number in the lower ones: item 5 of
// producer 2 is 0x200000005.
TEST(BoundedQueue, ManyProducersOneConsumerLoseNothing) {
    constexpr int kProducers = 3;
    constexpr std::uint64_t kPerProducer = 20000;
    BoundedQueue<std::uint64_t> queue(64);  // small, so producers meet a full queue often
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, p] {
            for (std::uint64_t i = 0; i < kPerProducer; ++i) {
                std::uint64_t value = (std::uint64_t(p) << 32) | i;
                while (!queue.try_push(value)) {
                    std::this_thread::yield();
                }
            }
        });
    }
    std::array<std::uint64_t, kProducers> next{};
    std::uint64_t received = 0;
    while (received < kProducers * kPerProducer) {
        std::uint64_t value = 0;
        if (!queue.try_pop(value)) {
            std::this_thread::yield();
            continue;
        }
        const auto producer = static_cast<std::size_t>(value >> 32);
        ASSERT_LT(producer, next.size());
        // The number must be exactly the next one due from that producer. A higher one means a
        // value was lost or overtaken, a lower one that it was repeated or came late.
        ASSERT_EQ(value & 0xFFFFFFFFu, next[producer]) << "producer " << producer;
        ++next[producer];
        ++received;
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    for (const std::uint64_t count : next) {
        EXPECT_EQ(count, kPerProducer);
    }
}

TEST(BoundedQueue, OwnedObjectsTravelWithoutBeingDestroyedOnTheWay) {
    struct Tracked {
        explicit Tracked(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
        ~Tracked() { --alive_; }
        std::atomic<int>& alive_;
    };
    // Declared before the queue and the objects so that it is destroyed after them: a Tracked
    // still held by either would count down through its reference.
    std::atomic<int> alive{0};
    BoundedQueue<OwnedObject> queue(8);
    {
        OwnedObject object(std::make_unique<Tracked>(alive));
        ASSERT_TRUE(queue.try_push(object));
        // The push has to empty the source. Otherwise leaving this block would destroy the Tracked
        // while the queue still held it, and the count below would be 0 rather than 1.
        EXPECT_FALSE(object);
    }
    EXPECT_EQ(alive.load(), 1);
    OwnedObject out;
    ASSERT_TRUE(queue.try_pop(out));
    EXPECT_EQ(alive.load(), 1);
    // Ownership leaves the wrapper here, so from now on only the unique_ptr keeps the object
    // alive, and its reset brings the count to 0.
    std::unique_ptr<Tracked> back = out.take<Tracked>();
    EXPECT_NE(back, nullptr);
    back.reset();
    EXPECT_EQ(alive.load(), 0);
}

struct Wide {
    std::array<std::uint64_t, 5> words{};  // wider than one atomic word
};

// Write i fills all five words with i, so unequal words mean a mix of two writes, and a first word
// below the last one seen means time ran backwards. A read before the first write finds five
// zeros, which passes both checks.
TEST(SeqLock, ReadersNeverSeeATornOrOlderValue) {
    SeqLock<Wide> lock;
    constexpr std::uint64_t kWrites = 50000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint64_t i = 1; i <= kWrites; ++i) {
            Wide value;
            value.words.fill(i);
            lock.store(value);
        }
        done.store(true);
    });
    std::vector<std::thread> readers;
    std::atomic<int> failures{0};
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            std::uint64_t last = 0;
            while (!done.load()) {
                const Wide value = lock.load();
                for (const std::uint64_t word : value.words) {
                    if (word != value.words[0]) {
                        ++failures;
                    }
                }
                if (value.words[0] < last) {
                    ++failures;
                }
                last = value.words[0];
            }
        });
    }
    writer.join();
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(lock.load().words[4], kWrites);
}

// Publication i holds i items, item k of it holding the words (i, k, i, k, i): a reader checks that an item
// belongs to one publication and that publications only move forward.
TEST(PublishedList, ReadersSeeWholeItemsOfOnePublicationOnly) {
    constexpr std::size_t kCapacity = 64;
    PublishedList<Wide, kCapacity> list;
    EXPECT_EQ(list.size(), 0u);
    EXPECT_FALSE(list.at(0).has_value());
    constexpr std::uint64_t kPublications = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::array<Wide, kCapacity> items{};
        for (std::uint64_t i = 1; i <= kPublications; ++i) {
            // The length runs through 0 to 64 again and again: publication 64 fills the list, 65
            // is empty and 66 has one item. Readers thus meet a list that both grows and
            // collapses.
            const std::size_t count = i % (kCapacity + 1);
            for (std::size_t k = 0; k < count; ++k) {
                items[k].words = {i, k, i, k, i};
            }
            list.publish(std::span<const Wide>(items.data(), count));
        }
        done.store(true);
    });
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&, r] {
            std::uint64_t last = 0;
            while (!done.load()) {
                // Reader 0 watches index 0 and reader 1 index 7. An empty result is fine, because
                // many publications are too short to reach index 7.
                const std::size_t index = static_cast<std::size_t>(r) * 7 % kCapacity;
                if (const std::optional<Wide> item = list.at(index)) {
                    const auto& w = item->words;
                    // The last condition catches leftovers: publication 72 holds 72 % 65 = 7
                    // items, indices 0 to 6, so an item at index 7 that claims to come from it
                    // must be wrong.
                    if (w[1] != index || w[3] != index || w[0] != w[2] || w[0] != w[4] || w[0] < last ||
                        w[0] % (kCapacity + 1) <= index) {
                        ++failures;
                    }
                    last = w[0];
                }
                if (list.size() > kCapacity) {
                    ++failures;
                }
            }
        });
    }
    writer.join();
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // 20000 % 65 = 45, so index 44 is the last item and index 45 must be empty, even though longer
    // publications once filled it.
    const std::size_t final_count = kPublications % (kCapacity + 1);
    ASSERT_EQ(list.size(), final_count);
    EXPECT_EQ(list.at(final_count - 1)->words[0], kPublications);
    EXPECT_FALSE(list.at(final_count).has_value());
}

TEST(PublishedList, LeavesOutWhatIsBeyondItsCapacity) {
    PublishedList<Wide, 2> list;
    std::array<Wide, 3> items{};
    for (std::size_t k = 0; k < items.size(); ++k) {
        items[k].words.fill(k + 1);
    }
    // Three items go into a list for two: the first two, filled with 1 and 2, are kept in order,
    // and the third is dropped.
    list.publish(items);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.at(1)->words[0], 2u);
    EXPECT_FALSE(list.at(2).has_value());
}

}  // namespace
}  // namespace velmo::engine
