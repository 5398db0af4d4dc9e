// The one hand-over to the render thread, as its users drive it: control threads post built objects, a
// render thread swaps each in at its "block start" and retires the one it replaced, and everything is
// destroyed on a control thread, exactly once, in order, whole.

#include "realtime/hand_over.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace velmo::realtime {
namespace {

// What a control thread builds: 96 bytes of one number, so a torn hand-over would show. Its destructor
// counts destructions and notes one on the render thread.
struct Built {
    Built(std::uint64_t number, std::atomic<int>& destroyed, std::atomic<int>& destroyed_on_render,
          const std::atomic<std::thread::id>& render_thread)
        : destroyed_(destroyed), destroyed_on_render_(destroyed_on_render), render_thread_(render_thread) {
        words.fill(number);
    }
    ~Built() {
        ++destroyed_;
        if (std::this_thread::get_id() == render_thread_.load()) {
            ++destroyed_on_render_;
        }
    }
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;

    std::array<std::uint64_t, 12> words{};
    std::atomic<int>& destroyed_;
    std::atomic<int>& destroyed_on_render_;
    const std::atomic<std::thread::id>& render_thread_;
};
static_assert(sizeof(Built::words) > 64);

using BuiltHandOver = HandOver<std::unique_ptr<Built>>;

TEST(HandOver, BuiltObjectsArriveInOrderWholeAndAreDestroyedOnTheControlSideOnly) {
    constexpr std::uint64_t kPosts = 20000;
    BuiltHandOver hand_over(16);  // small, so the control side meets a full hand-over often
    std::atomic<int> destroyed{0};
    std::atomic<int> destroyed_on_render{0};
    std::atomic<std::thread::id> render_thread{};
    std::atomic<int> faults{0};

    std::thread render([&] {
        render_thread.store(std::this_thread::get_id());
        std::unique_ptr<Built> current;
        std::uint64_t expected = 1;
        while (expected <= kPosts) {
            // One "block": swap in what waits, in order, and retire what it replaced.
            std::unique_ptr<Built> next;
            while (hand_over.take(next)) {
                for (const std::uint64_t word : next->words) {
                    faults += word != expected ? 1 : 0;
                }
                ++expected;
                std::swap(current, next);
                hand_over.retire(std::move(next));
            }
            std::this_thread::yield();
        }
        hand_over.retire(std::move(current));
    });
    while (render_thread.load() == std::thread::id{}) {
        std::this_thread::yield();
    }
    for (std::uint64_t i = 1; i <= kPosts; ++i) {
        auto built = std::make_unique<Built>(i, destroyed, destroyed_on_render, render_thread);
        while (!hand_over.post(built)) {
            ASSERT_NE(built, nullptr) << "a refused post keeps its object";
            std::this_thread::yield();
        }
        EXPECT_EQ(built, nullptr);
    }
    render.join();
    hand_over.release_retired();

    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(destroyed.load(), static_cast<int>(kPosts));
    EXPECT_EQ(destroyed_on_render.load(), 0);
}

TEST(HandOver, ManyControlThreadsPostAndEachOnesOrderIsKept) {
    constexpr int kPosters = 3;
    constexpr std::uint64_t kPerPoster = 10000;
    HandOver<std::uint64_t> hand_over(32);
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&hand_over, p] {
            for (std::uint64_t i = 0; i < kPerPoster; ++i) {
                std::uint64_t message = (std::uint64_t(p) << 32) | i;
                while (!hand_over.post(message)) {
                    std::this_thread::yield();
                }
            }
        });
    }
    std::array<std::uint64_t, kPosters> next{};
    std::uint64_t received = 0;
    int faults = 0;
    while (received < kPosters * kPerPoster) {
        std::uint64_t message = 0;
        if (!hand_over.take(message)) {
            std::this_thread::yield();
            continue;
        }
        const auto poster = static_cast<std::size_t>(message >> 32);
        faults += poster >= next.size() || (message & 0xFFFFFFFFu) != next[poster]++ ? 1 : 0;
        ++received;
        hand_over.retire(std::move(message));
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(faults, 0);
    EXPECT_FALSE(hand_over.maybe_waiting());
}

TEST(HandOver, RefusesAPostWhenFullAndKeepsWhatCameBackUntilAControlThreadPosts) {
    std::atomic<int> destroyed{0};
    std::atomic<int> destroyed_on_render{0};
    const std::atomic<std::thread::id> render_thread{};
    BuiltHandOver hand_over(2);
    ASSERT_EQ(hand_over.capacity(), 2u);
    for (std::uint64_t i = 1; i <= 2; ++i) {
        auto built = std::make_unique<Built>(i, destroyed, destroyed_on_render, render_thread);
        ASSERT_TRUE(hand_over.post(built));
    }
    auto refused = std::make_unique<Built>(3, destroyed, destroyed_on_render, render_thread);
    EXPECT_FALSE(hand_over.post(refused));
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->words[0], 3u);

    std::unique_ptr<Built> taken;
    ASSERT_TRUE(hand_over.take(taken));
    EXPECT_EQ(taken->words[0], 1u);
    hand_over.retire(std::move(taken));
    EXPECT_EQ(destroyed.load(), 0) << "retiring destroys nothing";

    // A post that must not free (from a render callback) leaves what came back alone.
    ASSERT_TRUE(hand_over.post_keeping_retired(refused));
    EXPECT_EQ(destroyed.load(), 0);
    hand_over.release_retired();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(HandOver, TryRetireKeepsWhatAFullRetireQueueCannotTakeUntilAControlThreadReleases) {
    std::atomic<int> destroyed{0};
    std::atomic<int> destroyed_on_render{0};
    const std::atomic<std::thread::id> render_thread{};
    BuiltHandOver hand_over(2);
    // Room for twice the waiting messages comes back.
    constexpr std::uint64_t kRetireRoom = 4;
    std::vector<std::unique_ptr<Built>> replaced;
    for (std::uint64_t i = 1; i <= kRetireRoom + 1; ++i) {
        replaced.push_back(std::make_unique<Built>(i, destroyed, destroyed_on_render, render_thread));
    }
    for (std::uint64_t i = 0; i < kRetireRoom; ++i) {
        ASSERT_TRUE(hand_over.try_retire(replaced[i])) << i;
    }
    EXPECT_FALSE(hand_over.try_retire(replaced.back()));
    ASSERT_NE(replaced.back(), nullptr) << "a refused retire keeps the object with the render side";
    EXPECT_EQ(destroyed.load(), 0);

    hand_over.release_retired();
    EXPECT_EQ(destroyed.load(), static_cast<int>(kRetireRoom));
    EXPECT_TRUE(hand_over.try_retire(replaced.back()));
}

}  // namespace
}  // namespace velmo::realtime
