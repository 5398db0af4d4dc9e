#include "views/account/SignOut.h"

namespace velmo::views::account {

QCoro::Task<platform::Expected<velmo::auth::Done, velmo::auth::AuthError>> signOutCurrentSession(
    QPointer<velmo::auth::AuthClient> client) {
    if (!client) {
        co_return platform::Unexpected(velmo::auth::AuthError(velmo::auth::AuthError::Kind::notReady,
                                                              QString::fromLatin1("Not signed in.")));
    }
    // Built before the call rather than inside it: a temporary made in a conditional within a co_await is
    // destroyed twice by the compiler we build with.
    std::optional<QString> sessionId;
    if (const auto session = client->session()) {
        sessionId = session->id;
    }
    auto outcome = co_await client->signOut(sessionId);
    co_return outcome;
}

}  // namespace velmo::views::account
