/*
 * Keeps the registered actions in a mutex-guarded map shared by all copies of a token. Cancelling
 * sets the flag and empties the map in one locked step. Registering checks the flag under the same
 * lock, so an action is either taken by cancel or run at once by onCancel, never left waiting.
 */
#include "platform/CancelToken.h"

#include <atomic>
#include <map>
#include <mutex>

namespace velmo::platform {

struct CancelToken::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    // Starts at 1 because 0 means the action already ran and nothing was registered.
    Registration next = 1;
    std::map<Registration, std::function<void()>> actions;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
    std::map<Registration, std::function<void()>> actions;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true)) {
            return;
        }
        actions.swap(state_->actions);
    }
    // Outside the lock: an action may abort a reply whose handlers register or remove other actions.
    for (auto& [registration, action] : actions) {
        action();
    }
}

bool CancelToken::isCancelled() const {
    return state_->cancelled.load();
}

CancelToken::Registration CancelToken::onCancel(std::function<void()> action) const {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled.load()) {
            const Registration registration = state_->next++;
            state_->actions.emplace(registration, std::move(action));
            return registration;
        }
    }
    action();
    return 0;
}

void CancelToken::remove(Registration registration) const {
    if (registration == 0) {
        return;
    }
    std::lock_guard lock(state_->mutex);
    state_->actions.erase(registration);
}

CancelRegistration::CancelRegistration(const CancelToken& token, std::function<void()> action)
    : token_(token), registration_(token.onCancel(std::move(action))) {}

// After a cancel the map no longer holds this registration, and erasing it does nothing.
CancelRegistration::~CancelRegistration() {
    token_.remove(registration_);
}

}  // namespace velmo::platform
