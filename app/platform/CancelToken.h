#pragma once

// Explicit cancellation for asynchronous work. Copies share one state: whoever holds a copy can cancel, and
// every operation that registered with it is told at once. Coroutines check it after each suspension and
// register the network replies they wait on, so cancelling aborts a transfer instead of waiting for it to
// end.

#include <QtGlobal>

#include <functional>
#include <memory>

namespace velmo::platform {

class CancelToken {
public:
    using Registration = quint64;

    CancelToken();

    // Thread: the GUI thread. Runs every registered action once; later calls do nothing.
    void cancel() const;
    // Thread: any.
    bool isCancelled() const;

    // Thread: the GUI thread. Runs `action` when the token is cancelled, or at once when it already is (the
    // returned registration is then 0). Remove the action once the work it guards has ended.
    Registration onCancel(std::function<void()> action) const;
    void remove(Registration registration) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Keeps an action registered for as long as it lives.
class CancelRegistration {
public:
    CancelRegistration(const CancelToken& token, std::function<void()> action);
    ~CancelRegistration();
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;

private:
    CancelToken token_;
    CancelToken::Registration registration_;
};

}  // namespace velmo::platform
