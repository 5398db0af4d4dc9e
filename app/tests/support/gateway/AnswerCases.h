#pragma once

// A table row for the tests that check how the client reads one endpoint's answers: the gateway's response,
// and either the value the client makes of it or the failure it reports (its kind and, for a generation
// failure, the gateway's error).

#include "fakes/gateway/FakeGateway.h"

#include "gateway/GenerationError.h"
#include "gateway/RequestFailure.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmo::gateway::fake {

template <typename T>
struct AnswerCase {
    const char* name;
    Response response;
    std::optional<T> value;
    std::optional<RequestFailure::Kind> failure;
    std::optional<GenerationError> error;
};

// Checks the client's `result` for `entry`'s answer against what the row expects.
template <typename T, typename Result>
void expectAnswerRead(const AnswerCase<T>& entry, const Result& result) {
    if (entry.value) {
        ASSERT_TRUE(result) << entry.name;
        EXPECT_EQ(result.value(), *entry.value) << entry.name;
        return;
    }
    ASSERT_FALSE(result) << entry.name;
    EXPECT_EQ(result.error().kind(), *entry.failure) << entry.name;
    EXPECT_EQ(result.error().generationError(), entry.error) << entry.name;
}

}  // namespace velmo::gateway::fake
