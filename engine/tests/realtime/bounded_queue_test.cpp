// The queue under the hand-over and the owned objects it carries, under real contention: nothing is lost,
// duplicated or reordered, and nothing is destroyed on the way.

#include "realtime/bounded_queue.h"
#include "realtime/owned_object.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace velmo::realtime {
namespace {

// Drives a bounded queue first on one thread to its full and empty limits, then with three
// producers against one consumer, then with a payload that owns a heap object. Each test builds
// its own queue, so they share no state. The retry loops depend on a refused push leaving its
// argument untouched, which the first test pins down.
TEST(BoundedQueue, KeepsOrderAndRefusesWhenFull) {
    BoundedQueue<int> queue(4);
    EXPECT_EQ(queue.capacity(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(queue.has_room()) << i;
        int value = i;
        EXPECT_TRUE(queue.try_push(value));
    }
    EXPECT_FALSE(queue.has_room());
    int extra = 99;
    EXPECT_FALSE(queue.try_push(extra));
    EXPECT_EQ(extra, 99);
    for (int i = 0; i < 4; ++i) {
        int value = -1;
        ASSERT_TRUE(queue.try_pop(value));
        EXPECT_EQ(value, i);
        // One pop makes room for one push, on every lap round the cells.
        EXPECT_TRUE(queue.has_room()) << i;
    }
    int value = -1;
    EXPECT_FALSE(queue.try_pop(value));
    EXPECT_FALSE(queue.maybe_nonempty());
}

TEST(BoundedQueue, ManyProducersOneConsumerLoseNothing) {
    constexpr int kProducers = 3;
    constexpr std::uint64_t kPerProducer = 20000;
    BoundedQueue<std::uint64_t> queue(64);  // small, so producers meet a full queue often
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, p] {
            for (std::uint64_t i = 0; i < kPerProducer; ++i) {
                // The producer goes in the upper 32 bits and its running index in the lower ones,
                // so p = 2 and i = 5 give 0x200000005.
                std::uint64_t value = (std::uint64_t(p) << 32) | i;
                while (!queue.try_push(value)) {
                    std::this_thread::yield();
                }
            }
        });
    }
    // Holds the index expected next from each producer. Order is checked per producer only, since
    // pushes from different threads may interleave freely.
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
    // Declared before the queue so that it outlives it: a Tracked still queued at an early return
    // decrements this counter when destroyed.
    std::atomic<int> alive{0};
    BoundedQueue<OwnedObject> queue(8);
    {
        OwnedObject object(std::make_unique<Tracked>(alive));
        ASSERT_TRUE(queue.try_push(object));
        EXPECT_FALSE(object);
    }
    // The emptied source has left its scope, so a count of 1 means the queue now keeps the object
    // alive.
    EXPECT_EQ(alive.load(), 1);
    OwnedObject out;
    ASSERT_TRUE(queue.try_pop(out));
    EXPECT_EQ(alive.load(), 1);
    std::unique_ptr<Tracked> back = out.take<Tracked>();
    EXPECT_NE(back, nullptr);
    back.reset();
    // Zero also rules out a double destruction, which would leave -1.
    EXPECT_EQ(alive.load(), 0);
}

}  // namespace
}  // namespace velmo::realtime
