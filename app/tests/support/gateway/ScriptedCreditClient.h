#pragma once

// A generation client that answers only the credit balance, each request with the next scripted outcome after
// its own delay, so tests can make a later request finish first. Counts the requests it was asked.

#include "gateway/GenerationClient.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <deque>
#include <memory>

namespace velmo::gateway::fake {

struct CreditAnswer {
    platform::Expected<qint64, gateway::RequestFailure> outcome;
    std::chrono::milliseconds delay{1};
};

class ScriptedCreditClient final : public gateway::GenerationClient {
public:
    // Requests beyond the script are answered with the last outcome scripted.
    void script(std::deque<CreditAnswer> answers) const { answers_ = std::move(answers); }
    int requests() const { return requests_; }
    // No request is waiting for its answer; a test waits for this before it ends, so no request outlives it.
    bool idle() const { return inFlight_ == 0; }

    // The account bar never generates.
    QCoro::Task<platform::Expected<gateway::GeneratedAudio, gateway::RequestFailure>> generateStem(
        QString, QString, model::MusicContext, double, model::GenerationModel, bool, bool,
        gateway::ProgressCallback, platform::CancelToken) const override {
        co_return platform::Unexpected(gateway::RequestFailure::cancelled());
    }

    QCoro::Task<platform::Expected<qint64, gateway::RequestFailure>> fetchCreditBalance(
        platform::CancelToken) const override {
        ++requests_;
        CreditAnswer answer = answers_.empty() ? fallback_ : answers_.front();
        if (!answers_.empty()) {
            fallback_ = answers_.front();
            answers_.pop_front();
        }
        ++inFlight_;
        co_await QCoro::sleepFor(answer.delay);
        --inFlight_;
        co_return answer.outcome;
    }

private:
    mutable std::deque<CreditAnswer> answers_;
    mutable CreditAnswer fallback_{platform::Unexpected(gateway::RequestFailure::timedOut())};
    mutable int requests_ = 0;
    mutable int inFlight_ = 0;
};

inline CreditAnswer balanceOf(qint64 value, std::chrono::milliseconds delay = std::chrono::milliseconds(1)) {
    return {value, delay};
}

inline CreditAnswer failure() {
    return {platform::Unexpected(gateway::RequestFailure::timedOut())};
}

}  // namespace velmo::gateway::fake
