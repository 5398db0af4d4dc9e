#include "mixer/stage_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace velmo::mixer {
namespace {

// A ring of chunks, each a run of values larger than a cache line: the first stage writes chunk n's index
// into every value, each later stage checks that it gets chunk n complete, in order, and mixes its own
// number in, so a chunk that is skipped, repeated, torn or handed on early shows up.
struct Ring {
    static constexpr std::size_t kValues = 64;
    std::vector<std::array<std::uint64_t, kValues>> chunks;
    explicit Ring(std::size_t slots) : chunks(slots) {}
};

struct PipelineShape {
    std::size_t stages;
    std::size_t slots;
    std::size_t threads;
    std::size_t chunks;
};

class StagePipelineRun : public testing::TestWithParam<PipelineShape> {};

TEST_P(StagePipelineRun, EveryStageSeesEveryChunkOnceInOrder) {
    const PipelineShape run = GetParam();
    Ring ring(run.slots);
    std::vector<std::uint64_t> next_chunk(run.stages, 0);
    std::vector<std::uint64_t> finished;
    std::vector<Stage> stages;
    stages.emplace_back([&](std::size_t slot) {
        const std::uint64_t n = next_chunk[0]++;
        ring.chunks[slot].fill(n);
        return n + 1 == run.chunks ? StageResult::last : StageResult::more;
    });
    for (std::size_t s = 1; s < run.stages; ++s) {
        stages.emplace_back([&, s](std::size_t slot) {
            const std::uint64_t n = next_chunk[s]++;
            // What the stages before this one made of chunk n.
            std::uint64_t expected = n;
            for (std::size_t before = 1; before < s; ++before) {
                expected = expected * 31 + before;
            }
            for (std::uint64_t& value : ring.chunks[slot]) {
                if (value != expected) {
                    return StageResult::failed;
                }
                value = value * 31 + s;
            }
            if (s + 1 == run.stages) {
                finished.push_back(n);
            }
            return StageResult::more;
        });
    }
    EXPECT_EQ(run_stage_pipeline(stages, run.slots, run.threads), PipelineOutcome::completed);
    for (std::size_t s = 0; s < run.stages; ++s) {
        EXPECT_EQ(next_chunk[s], run.chunks) << "stage " << s;
    }
    if (run.stages > 1) {
        ASSERT_EQ(finished.size(), run.chunks);
        for (std::size_t n = 0; n < run.chunks; ++n) {
            ASSERT_EQ(finished[n], n);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, StagePipelineRun,
                         testing::Values(PipelineShape{6, 12, 6, 2000},  // a thread per stage
                                         PipelineShape{4, 16, 4, 2000},  // room for whole batches
                                         PipelineShape{6, 1, 6, 300},    // one slot: the stages take turns
                                         PipelineShape{6, 4, 4, 1000},   // more stages than threads
                                         PipelineShape{5, 3, 2, 1000},   // uneven groups
                                         PipelineShape{4, 8, 1, 500},    // all on the caller's thread
                                         PipelineShape{1, 2, 3, 50},     // the first stage alone
                                         PipelineShape{3, 5, 3, 1}),     // a single chunk
                         [](const testing::TestParamInfo<PipelineShape>& info) {
                             const PipelineShape& r = info.param;
                             return std::to_string(r.stages) + "Stages" + std::to_string(r.slots) + "Slots" +
                                    std::to_string(r.threads) + "Threads";
                         });

// A source that never ends, a middle stage that fails at chunk 10 (or throws there), and a last stage
// counting what reaches it.
PipelineOutcome run_failing(bool throws, std::size_t threads, std::uint64_t& reached_end) {
    std::vector<std::uint64_t> ring(4);
    std::uint64_t produced = 0;
    std::vector<Stage> stages;
    stages.emplace_back([&](std::size_t slot) {
        ring[slot] = produced++;
        return StageResult::more;
    });
    stages.emplace_back([&](std::size_t slot) {
        if (ring[slot] == 10) {
            if (throws) {
                throw std::runtime_error("stage failed");
            }
            return StageResult::failed;
        }
        return StageResult::more;
    });
    stages.emplace_back([&](std::size_t slot) {
        reached_end = std::max(reached_end, ring[slot] + 1);
        return StageResult::more;
    });
    return run_stage_pipeline(stages, ring.size(), threads);
}

TEST(StagePipelineFailure, AFailedOrThrowingStageStopsEveryStageAndItsChunkGoesNoFurther) {
    for (const bool throws : {false, true}) {
        for (const std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
            std::uint64_t reached_end = 0;
            EXPECT_EQ(run_failing(throws, threads, reached_end), PipelineOutcome::failed)
                << threads << " threads" << (throws ? ", throwing" : "");
            // Chunk 10 and later never reach the end; on one thread everything before it does.
            EXPECT_LE(reached_end, 10u) << threads << " threads" << (throws ? ", throwing" : "");
            if (threads == 1) {
                EXPECT_EQ(reached_end, 10u) << (throws ? "throwing" : "");
            }
        }
    }
}

TEST(StagePipelineFloatEnvironment, EveryThreadFlushesDenormalsExactlyWhenTheCallerDoes) {
#if defined(__SSE2__)
    const unsigned caller_mode = _mm_getcsr();
    for (const bool flushed : {false, true}) {
        // Flush-to-zero and denormals-are-zero, or neither.
        _mm_setcsr(flushed ? (caller_mode | 0x8040u) : (caller_mode & ~0x8040u));
        // Each stage halves the smallest normal float: a denormal, or zero when flushed.
        std::vector<float> results(3, -1.0f);
        volatile float smallest = std::numeric_limits<float>::min();
        std::vector<Stage> stages;
        for (std::size_t s = 0; s < results.size(); ++s) {
            stages.emplace_back([&, s](std::size_t) {
                results[s] = smallest * 0.5f;
                return s == 0 ? StageResult::last : StageResult::more;
            });
        }
        const PipelineOutcome outcome = run_stage_pipeline(stages, 1, results.size());
        _mm_setcsr(caller_mode);
        ASSERT_EQ(outcome, PipelineOutcome::completed);
        const float expected = flushed ? 0.0f : std::numeric_limits<float>::min() * 0.5f;
        for (std::size_t s = 0; s < results.size(); ++s) {
            EXPECT_EQ(results[s], expected) << "stage " << s << (flushed ? ", flushed" : "");
        }
    }
#else
    GTEST_SKIP() << "x86 control word only";
#endif
}

}  // namespace
}  // namespace velmo::mixer
