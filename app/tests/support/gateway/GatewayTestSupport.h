#pragma once

// Shared pieces of the tests that talk to a gateway: token providers with scripted answers, a bounded wait
// for a task, and a private temporary directory per test.

#include "gateway/GenerationTokenProvider.h"
#include "support/TemporaryDirectoryScope.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <optional>

namespace velmo::gateway {

namespace fake {

// Answers every request the same way and counts how often it was asked.
class ScriptedTokenProvider final : public GenerationTokenProvider {
public:
    static std::shared_ptr<ScriptedTokenProvider> withToken(QString token) {
        auto provider = std::make_shared<ScriptedTokenProvider>();
        provider->token_ = std::move(token);
        return provider;
    }
    static std::shared_ptr<ScriptedTokenProvider> withoutToken() {
        return std::make_shared<ScriptedTokenProvider>();
    }
    static std::shared_ptr<ScriptedTokenProvider> failingWith(RequestFailure failure) {
        auto provider = std::make_shared<ScriptedTokenProvider>();
        provider->failure_ = std::move(failure);
        return provider;
    }

    QCoro::Task<platform::Expected<std::optional<QString>, RequestFailure>> token() override {
        ++calls;
        // Copied before the first suspension; this object may be gone once the task resumes.
        const std::optional<RequestFailure> failure = failure_;
        const std::optional<QString> token = token_;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (failure) {
            co_return platform::Unexpected(*failure);
        }
        co_return token;
    }

    int calls = 0;

private:
    std::optional<QString> token_;
    std::optional<RequestFailure> failure_;
};

// Runs the event loop until the task ends. A task still running after `limit` ends the test process: its
// frame refers to this function's locals, so returning early is not an option.
template <typename T>
T finish(QCoro::Task<T>& task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::optional<T> result;
    QEventLoop loop;
    auto continuation = task.then([&result, &loop](T value) {
        result.emplace(std::move(value));
        loop.quit();
    });
    if (!result) {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout,
                         [] { qFatal("a gateway task did not finish in time"); });
        watchdog.start(limit);
        loop.exec();
    }
    return std::move(*result);
}

using velmo::test::TemporaryDirectoryScope;

}  // namespace fake

}  // namespace velmo::gateway
