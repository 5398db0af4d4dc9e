// The one seqlock under real contention: a writer and readers run hard over values wider than a cache line,
// and no reader ever sees a mixture of two writes or a value older than one it saw before.

#include "realtime/seq_lock.h"
#include "realtime/published_list.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace velmo::realtime {
namespace {

// 96 bytes: one write spans two cache lines, so a torn read has room to show.
struct Wide {
    std::array<std::uint64_t, 12> words{};
};
static_assert(sizeof(Wide) > 64);

constexpr std::uint64_t kWrites = 50000;
constexpr int kReaders = 2;

// Runs `write(i)` for i = 1 … kWrites on one thread while kReaders threads call `read()` (which returns the
// number of faults it found) until the writer is done; the total of faults.
template <typename Write, typename Read>
int run_writer_against_readers(Write&& write, Read&& read) {
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                faults += read();
            }
        });
    }
    std::thread writer([&] {
        for (std::uint64_t i = 1; i <= kWrites; ++i) {
            write(i);
        }
        done.store(true);
    });
    writer.join();
    for (std::thread& reader : readers) {
        reader.join();
    }
    return faults.load();
}

TEST(SeqLock, ReadersNeverSeeATornOrOlderValue) {
    SeqLock<Wide> lock;
    thread_local std::uint64_t last = 0;
    const int faults = run_writer_against_readers(
        [&](std::uint64_t i) {
            Wide value;
            value.words.fill(i);
            lock.store(value);
        },
        [&] {
            const Wide value = lock.load();
            int found = 0;
            for (const std::uint64_t word : value.words) {
                found += word != value.words[0] ? 1 : 0;
            }
            found += value.words[0] < last ? 1 : 0;
            last = value.words[0];
            return found;
        });
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(lock.load().words.back(), kWrites);
}

TEST(SeqLock, TryLoadNeverReturnsAMixtureAndAnswersOnceNoWriteIsOpen) {
    SeqLock<Wide> lock;
    const int faults = run_writer_against_readers(
        [&](std::uint64_t i) {
            Wide value;
            value.words.fill(i);
            lock.store(value);
        },
        [&] {
            const std::optional<Wide> value = lock.try_load(1);
            int found = 0;
            for (const std::uint64_t word : value.value_or(Wide{}).words) {
                found += word != value.value_or(Wide{}).words[0] ? 1 : 0;
            }
            return found;
        });
    EXPECT_EQ(faults, 0);
    const std::optional<Wide> settled = lock.try_load(1);
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(settled->words.back(), kWrites);
}

// A snapshot of separate atomic fields, as the loop mixer publishes it: each field is read on its own and
// the counter makes the fields of one read belong to one write.
TEST(SequenceCounter, FieldsReadTogetherBelongToOneWrite) {
    SequenceCounter counter;
    std::array<std::atomic<std::uint64_t>, 16> fields{};  // 128 bytes
    thread_local std::uint64_t last_sequence = 0;
    thread_local std::uint64_t last_value = 0;
    const int faults = run_writer_against_readers(
        [&](std::uint64_t i) {
            counter.begin_write();
            for (auto& field : fields) {
                field.store(i, std::memory_order_relaxed);
            }
            counter.end_write();
        },
        [&] {
            std::uint64_t sequence = 0;
            const auto copy = counter.read(
                [&] {
                    std::array<std::uint64_t, 16> values{};
                    for (std::size_t k = 0; k < fields.size(); ++k) {
                        values[k] = fields[k].load(std::memory_order_relaxed);
                    }
                    return values;
                },
                &sequence);
            int found = 0;
            for (const std::uint64_t value : copy) {
                found += value != copy[0] ? 1 : 0;
            }
            // The sequence of a read is even and matches its write: two per write.
            found += (sequence & 1) != 0 || sequence != 2 * copy[0] ? 1 : 0;
            found += copy[0] < last_value || sequence < last_sequence ? 1 : 0;
            last_value = copy[0];
            last_sequence = sequence;
            return found;
        });
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(counter.read([&] { return fields[15].load(std::memory_order_relaxed); }), kWrites);
}

TEST(SequenceCounter, AReadOverlappingAnOpenWriteIsRefused) {
    SequenceCounter counter;
    counter.begin_write();
    EXPECT_FALSE(counter.try_read([] { return 1; }).has_value());
    counter.end_write();
    std::uint64_t sequence = 99;
    EXPECT_EQ(counter.try_read([] { return 1; }, &sequence), std::optional<int>(1));
    EXPECT_EQ(sequence, 2u);
}

// Publication i holds i mod 65 items, item k of it holding the words (i, k, i, k, …): a reader checks that an
// item belongs to one publication and that publications only move forward.
TEST(PublishedList, ReadersSeeWholeItemsOfOnePublicationOnly) {
    constexpr std::size_t kCapacity = 64;
    PublishedList<Wide, kCapacity> list;
    EXPECT_EQ(list.size(), 0u);
    EXPECT_FALSE(list.at(0).has_value());
    std::array<Wide, kCapacity> items{};
    std::atomic<int> next_reader{0};
    thread_local int reader = -1;
    thread_local std::uint64_t last = 0;
    const int faults = run_writer_against_readers(
        [&](std::uint64_t i) {
            const std::size_t count = i % (kCapacity + 1);
            for (std::size_t k = 0; k < count; ++k) {
                for (std::size_t w = 0; w < items[k].words.size(); ++w) {
                    items[k].words[w] = w % 2 == 0 ? i : k;
                }
            }
            list.publish(std::span<const Wide>(items.data(), count));
        },
        [&] {
            if (reader < 0) {
                reader = next_reader++;
            }
            const std::size_t index = static_cast<std::size_t>(reader) * 7 % kCapacity;
            int found = list.size() > kCapacity ? 1 : 0;
            if (const std::optional<Wide> item = list.at(index)) {
                const auto& w = item->words;
                for (std::size_t k = 0; k < w.size(); ++k) {
                    found += w[k] != (k % 2 == 0 ? w[0] : index) ? 1 : 0;
                }
                found += w[0] < last || w[0] % (kCapacity + 1) <= index ? 1 : 0;
                last = w[0];
            }
            return found;
        });
    EXPECT_EQ(faults, 0);
    const std::size_t final_count = kWrites % (kCapacity + 1);
    ASSERT_EQ(list.size(), final_count);
    EXPECT_EQ(list.at(final_count - 1)->words[0], kWrites);
    EXPECT_FALSE(list.at(final_count).has_value());
}

TEST(PublishedList, LeavesOutWhatIsBeyondItsCapacity) {
    PublishedList<Wide, 2> list;
    std::array<Wide, 3> items{};
    for (std::size_t k = 0; k < items.size(); ++k) {
        items[k].words.fill(k + 1);
    }
    list.publish(items);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.at(1)->words[0], 2u);
    EXPECT_FALSE(list.at(2).has_value());
}

}  // namespace
}  // namespace velmo::realtime
