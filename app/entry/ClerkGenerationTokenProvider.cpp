/*
 * Answers each call with a token fresh from the authentication client, checked before it is handed
 * on. token() gives up early when the client or its session is gone, then suspends on the client's
 * sessionToken(). A failed answer goes through requestFailureOf(), a delivered one through
 * usableToken(). The provider writes no state of its own, so overlapping calls cannot disturb each
 * other.
 */
#include "entry/ClerkGenerationTokenProvider.h"

namespace velmo::entry {

namespace {

gateway::RequestFailure requestFailureOf(const auth::AuthError& error) {
    switch (error.kind()) {
        case auth::AuthError::Kind::unreachable:
            return gateway::RequestFailure::transport(QNetworkReply::UnknownNetworkError,
                                                      error.localizedDescription());
        case auth::AuthError::Kind::timedOut:
            return gateway::RequestFailure::timedOut();
        case auth::AuthError::Kind::rateLimited:
        case auth::AuthError::Kind::unavailable:
            // The user is still signed in; the service will answer again (after its "Retry-After", which
            // the authentication client keeps to).
            return gateway::GenerationError::upstream(
                QStringLiteral("The sign-in service is busy. Try again in a moment."), true);
        // Every kind without a case above, `refused` among them, counts as a failed sign-in.
        default:
            return gateway::GenerationError::authentication();
    }
}

bool usableToken(const QString& token) {
    if (token.trimmed().isEmpty()) {
        return false;
    }
    // The token becomes a header value; a control character could end the header early.
    for (const QChar character : token) {
        // Space (0x20) passes; tab (0x09), line feed (0x0a) and delete (0x7f) do not.
        if (character.unicode() < 0x20 || character.unicode() == 0x7f) {
            return false;
        }
    }
    return true;
}

}  // namespace

QCoro::Task<platform::Expected<std::optional<QString>, gateway::RequestFailure>>
ClerkGenerationTokenProvider::token() {
    // The copy lives in the coroutine's frame, so nothing after the co_await reads a member of the
    // provider.
    const QPointer<auth::AuthClient> client = client_;
    if (!client || !client->session()) {
        co_return platform::Unexpected(gateway::RequestFailure(gateway::GenerationError::authentication()));
    }
    auth::TokenOptions options;
    options.templateName = std::nullopt;
    options.expirationBufferSeconds = expirationBufferSeconds;
    options.skipCache = false;
    const QString sessionId = client->session()->id;
    auto answer = co_await client->sessionToken(sessionId, options);
    if (!answer) {
        co_return platform::Unexpected(requestFailureOf(answer.error()));
    }
    // A request can succeed and still carry no token, hence the test before dereferencing.
    if (!answer.value() || !usableToken(*answer.value())) {
        co_return platform::Unexpected(gateway::RequestFailure(gateway::GenerationError::authentication()));
    }
    std::optional<QString> token = answer.value();
    co_return token;
}

}  // namespace velmo::entry
