#include "entry/SignOut.h"

namespace velmo::entry {

QCoro::Task<platform::Expected<auth::Done, auth::AuthError>> signOutCurrentSession(
    QPointer<auth::AuthClient> client) {
    if (!client) {
        co_return platform::Unexpected(
            auth::AuthError(auth::AuthError::Kind::notReady, QString::fromLatin1("Not signed in.")));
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

}  // namespace velmo::entry
