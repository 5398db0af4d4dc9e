// The harness itself: a call that may block, made deliberately inside a realtime scope, is reported with the
// intercepted function's name and a stack that leads back to the call; what the render path legitimately does
// (atomics, an atomic-flag try-lock, arithmetic, copies) passes; and the checking ends with the scope.
// Without these controls a green scenario could mean only that nothing was being watched.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "realtime_harness.h"

namespace velmo::test {
namespace {

// Called through volatile pointers so that the compiler cannot drop or merge the calls.
void* (*volatile allocate)(std::size_t) = &std::malloc;
void (*volatile release)(void*) = &std::free;

void allocate_inside_scope() {
    const RealtimeScope scope;
    void* block = allocate(64);
    release(block);
}

struct ForbiddenCall {
    const char* name;
    const char* intercepted;  // the function the report must name
    void (*run)();
};

void release_inside_scope() {
    void* block = allocate(64);
    const RealtimeScope scope;
    release(block);
}

std::mutex shared_mutex;

// operator new (this binary replaces it to count allocations) ends in malloc as well.
void grow_vector_inside_scope() {
    std::vector<int> values;
    const RealtimeScope scope;
    values.resize(100);
}

// An allocation made inside a shared library (here the C library's own) is seen too: the engine that the
// audio host uses is a shared library.
char* (*volatile duplicate)(const char*) = &strdup;

void duplicate_string_inside_scope() {
    const RealtimeScope scope;
    std::free(duplicate("render"));
}

void lock_mutex_inside_scope() {
    const RealtimeScope scope;
    shared_mutex.lock();
    shared_mutex.unlock();
}

// A std::mutex try-lock is not enough: its unlock may enter the kernel to wake a waiter.
void try_lock_mutex_inside_scope() {
    const RealtimeScope scope;
    if (shared_mutex.try_lock()) {
        shared_mutex.unlock();
    }
}

void sleep_inside_scope() {
    const RealtimeScope scope;
    std::this_thread::sleep_for(std::chrono::microseconds(1));
}

void open_file_inside_scope() {
    const RealtimeScope scope;
    if (FILE* file = std::fopen("/dev/null", "r")) {
        std::fclose(file);
    }
}

const ForbiddenCall kForbiddenCalls[] = {
    {"allocation", "malloc", allocate_inside_scope},
    {"release", "free", release_inside_scope},
    {"operator_new", "malloc", grow_vector_inside_scope},
    {"allocation_in_a_shared_library", "malloc", duplicate_string_inside_scope},
    {"mutex_lock", "pthread_mutex_lock", lock_mutex_inside_scope},
    {"mutex_try_lock_then_unlock", "pthread_mutex_unlock", try_lock_mutex_inside_scope},
    {"sleep", "nanosleep", sleep_inside_scope},
    {"file_open", "fopen", open_file_inside_scope},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ForbiddenCall& call, std::ostream* out) {
    *out << call.name;
}

class ForbiddenCallInScope : public ::testing::TestWithParam<ForbiddenCall> {};

TEST_P(ForbiddenCallInScope, IsReportedWithTheFunctionAndTheCallersStack) {
    const ForbiddenCall& call = GetParam();
    const ChildOutcome outcome = run_in_child(call.run);

    // The runtime ends the process at the first violation, with its own exit code.
    EXPECT_TRUE(outcome.exited) << outcome.output;
    EXPECT_NE(outcome.exit_code, kChildClean) << outcome.output;
    EXPECT_TRUE(outcome.reported_violation()) << outcome.output;
    const std::string named = std::string("`") + call.intercepted + "`";
    EXPECT_NE(outcome.output.find(named), std::string::npos) << "expected " << named << " in\n"
                                                             << outcome.output;
    // The resolved stack leads back to the function that made the call, in this file.
    const std::string report = describe(outcome);
    EXPECT_NE(report.find("harness_test.cpp"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(RealtimeHarness, ForbiddenCallInScope, ::testing::ValuesIn(kForbiddenCalls),
                         [](const ::testing::TestParamInfo<ForbiddenCall>& info) { return info.param.name; });

TEST(RealtimeHarness, TheFirstAllocationEndsTheScenarioBeforeItsNextLine) {
    const ChildOutcome outcome = run_in_child([] {
        allocate_inside_scope();
        std::fprintf(stdout, "still running after the allocation\n");
    });
    EXPECT_TRUE(outcome.reported_violation()) << outcome.output;
    EXPECT_EQ(outcome.output.find("still running"), std::string::npos) << outcome.output;
}

TEST(RealtimeHarness, WhatTheRenderPathDoesPasses) {
    expect_realtime_safe([] {
        std::atomic_flag flag;
        std::atomic<std::uint64_t> counter{0};
        float source[256];
        float target[256];
        for (int i = 0; i < 256; ++i) {
            source[i] = static_cast<float>(i) * 0.01f;
        }
        double sum = 0.0;
        {
            const RealtimeScope scope;
            for (int round = 0; round < 1000; ++round) {
                if (!flag.test_and_set(std::memory_order_acquire)) {
                    counter.fetch_add(1, std::memory_order_relaxed);
                    flag.clear(std::memory_order_release);
                }
                std::memcpy(target, source, sizeof target);
                for (const float value : target) {
                    sum += std::tanh(std::sin(value)) + std::exp(-value);
                }
                std::this_thread::yield();
            }
        }
        EXPECT_EQ(counter.load(), 1000u);
        EXPECT_TRUE(std::isfinite(sum));
    });
}

TEST(RealtimeHarness, CallsAfterTheScopeHasClosedAreNotReported) {
    expect_realtime_safe([] {
        { const RealtimeScope scope; }
        void* block = allocate(64);
        release(block);
        std::lock_guard<std::mutex> lock(shared_mutex);
    });
}

TEST(RealtimeHarness, ChecksThatFailInTheChildFailTheScenario) {
    const ChildOutcome outcome = run_in_child([] { ADD_FAILURE() << "a failing check in the child"; });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_code, kChildChecksFailed);
    EXPECT_NE(outcome.output.find("a failing check in the child"), std::string::npos) << outcome.output;
}

}  // namespace
}  // namespace velmo::test
