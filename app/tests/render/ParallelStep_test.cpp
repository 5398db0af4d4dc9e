/*
 * Checks that a step runs its callable on a thread other than its owner's, and that join is the
 * point where its writes, or the exception it threw, reach the owner.
 */
#include "render/ParallelStep.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <stdexcept>
#include <thread>

namespace velmo::render {

namespace {

TEST(ParallelStep, RunsOnAThreadOfItsOwnAndJoinHandsOverWhatItWrote) {
    const std::thread::id owner = std::this_thread::get_id();
    std::thread::id ranOn;
    int result = 0;
    ParallelStep step([&] {
        ranOn = std::this_thread::get_id();
        result = 42;
    });
    step.join();
    EXPECT_NE(ranOn, owner);
    EXPECT_EQ(result, 42);
    // A second join waits for nothing and changes nothing.
    step.join();
    EXPECT_EQ(result, 42);
}

TEST(ParallelStep, WhatTheStepThrowsComesBackFromJoin) {
    ParallelStep step([] { throw std::runtime_error("unreadable"); });
    EXPECT_THROW(step.join(), std::runtime_error);
}

TEST(ParallelStep, StartsAwayFromItsOwnerButMayThenUseEveryProcessorItsOwnerMay) {
    cpu_set_t owners;
    ASSERT_EQ(sched_getaffinity(0, sizeof(owners), &owners), 0);
    if (CPU_COUNT(&owners) < 2) {
        GTEST_SKIP() << "the test process may use one processor only";
    }
    // Cleared first, so a query that fails inside the step leaves an empty set, which can't equal
    // the owner's set of two or more processors.
    cpu_set_t stepProcessors;
    CPU_ZERO(&stepProcessors);
    ParallelStep step([&] { sched_getaffinity(0, sizeof(stepProcessors), &stepProcessors); });
    step.join();
    EXPECT_TRUE(CPU_EQUAL(&stepProcessors, &owners));
}

}  // namespace

}  // namespace velmo::render
