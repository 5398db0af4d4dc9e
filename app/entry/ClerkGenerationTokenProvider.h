#pragma once

// The bearer token of the signed-in user's session, for the generation client. It keeps no token of its own:
// every call reads the authentication client's current session and asks it for a token (no template, a
// 10-second expiry buffer, the cache allowed), so all providers built on the same client always see the
// current sign-in.
//
// Thread: the GUI thread, where the authentication client lives. Several calls may run at once; none waits
// for another.

#include "auth/AuthClient.h"
#include "gateway/GenerationTokenProvider.h"

#include <QPointer>

namespace velmo::entry {

class ClerkGenerationTokenProvider final : public gateway::GenerationTokenProvider {
public:
    static constexpr int expirationBufferSeconds = 10;

    explicit ClerkGenerationTokenProvider(auth::AuthClient* client) : client_(client) {}

    // Never answers with no token: a token that is not blank, or a failure. No session, no token, a blank
    // token or one with control characters fail as `authentication`; a failing token request fails with what
    // it reported (a transport failure or a time-out as such, a busy service (429, 5xx) as a retryable
    // upstream failure that says so, a refusal as `authentication`).
    QCoro::Task<platform::Expected<std::optional<QString>, gateway::RequestFailure>> token() override;

private:
    QPointer<auth::AuthClient> client_;
};

}  // namespace velmo::entry
