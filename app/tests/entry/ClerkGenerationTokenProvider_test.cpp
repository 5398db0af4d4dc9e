// The session token provider on a scripted authentication client: what it asks for, and how each answer
// reaches the generation client.

#include "entry/ClerkGenerationTokenProvider.h"

#include "support/ScriptedAuthClient.h"
#include "support/gateway/GatewayTestSupport.h"

#include <gtest/gtest.h>

using velmo::entry::ClerkGenerationTokenProvider;
using AuthError = velmo::auth::AuthError;
using velmo::gateway::GenerationError;
using velmo::gateway::RequestFailure;
using velmo::platform::Expected;
using velmo::platform::Unexpected;

namespace fake {
using velmo::auth::fake::ScriptedAuthClient;
using velmo::gateway::fake::finish;
}  // namespace fake

namespace {

// The tests put a token provider on a scripted client, run its task to the end and check both the
// result and what the client was asked. A missing session, an unusable token or a refusal must
// surface as an authentication failure, which this helper recognises, whereas network trouble
// keeps its own kind. The helper tests that a generation error is present before reading its kind,
// because a transport failure need not carry one.
bool isAuthentication(const RequestFailure& failure) {
    return failure.generationError() &&
           failure.generationError()->kind() == GenerationError::Case::authentication;
}

// With neither user nor session the provider answers by itself: the count of token calls stays at
// zero, and the failure carries the text that asks the user to sign in.
TEST(ClerkGenerationTokenProvider, SignedOutFailsAsAuthenticationWithoutAskingForAToken) {
    fake::ScriptedAuthClient client;
    client.setState(true, std::nullopt, std::nullopt);
    ClerkGenerationTokenProvider provider(&client);
    auto task = provider.token();
    const auto result = fake::finish(task);
    ASSERT_FALSE(result.hasValue());
    EXPECT_TRUE(isAuthentication(result.error()));
    EXPECT_EQ(result.error().description(), QStringLiteral("Sign in again to generate audio."));
    EXPECT_EQ(client.tokenCalls, 0);
}

// The result is ignored here; only the request matters. It names the current session, has no
// template, and leaves the cache in use with a buffer of ten seconds.
TEST(ClerkGenerationTokenProvider, AsksTheCurrentSessionWithATenSecondBufferAndTheCacheAllowed) {
    fake::ScriptedAuthClient client;
    client.signInAs(QStringLiteral("user_1"), QStringLiteral("ada@example.com"), QStringLiteral("sess_9"));
    ClerkGenerationTokenProvider provider(&client);
    auto task = provider.token();
    fake::finish(task);
    EXPECT_EQ(client.tokenSessionIds, QStringList{QStringLiteral("sess_9")});
    EXPECT_EQ(client.lastTokenOptions.templateName, std::nullopt);
    EXPECT_EQ(client.lastTokenOptions.expirationBufferSeconds, 10);
    EXPECT_FALSE(client.lastTokenOptions.skipCache);
}

// A token is either passed on unchanged or refused, never repaired. Blanks around "eyJ.a.b" stay,
// but a token of blanks alone is refused, and so is one with a line break, even a single one at
// the end.
TEST(ClerkGenerationTokenProvider, HandsOnAUsableTokenExactlyAndRefusesTheRest) {
    struct Case {
        const char* name;
        Expected<std::optional<QString>, AuthError> answer;
        std::optional<QString> token;  // none: the call fails as `authentication`
    };
    const Case cases[] = {
        {"plain", std::optional<QString>(QStringLiteral("eyJ.a.b")), QStringLiteral("eyJ.a.b")},
        {"surrounding blanks stay", std::optional<QString>(QStringLiteral(" eyJ.a.b ")),
         QStringLiteral(" eyJ.a.b ")},
        {"no token", std::optional<QString>(), std::nullopt},
        {"empty", std::optional<QString>(QString()), std::nullopt},
        {"three blanks", std::optional<QString>(QStringLiteral("   ")), std::nullopt},
        {"trailing newline", std::optional<QString>(QStringLiteral("eyJ.a.b\n")), std::nullopt},
        {"header injection", std::optional<QString>(QStringLiteral("a\r\nX-Evil: 1")), std::nullopt},
        {"refused", Unexpected(AuthError(AuthError::Kind::notSignedIn, QStringLiteral("expired"))),
         std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh client for each case keeps answers and recorded calls from carrying over to the
        // next.
        fake::ScriptedAuthClient client;
        client.signInAs(QStringLiteral("user_1"), QStringLiteral("ada@example.com"),
                        QStringLiteral("sess_1"));
        // The answer has to be in place before the provider is asked.
        client.tokenAnswer = c.answer;
        ClerkGenerationTokenProvider provider(&client);
        auto task = provider.token();
        const auto result = fake::finish(task);
        if (c.token) {
            ASSERT_TRUE(result.hasValue()) << c.name;
            EXPECT_EQ(result.value(), c.token) << c.name;
        } else {
            ASSERT_FALSE(result.hasValue()) << c.name;
            EXPECT_TRUE(isAuthentication(result.error())) << c.name;
        }
    }
}

// Keeping these apart from authentication matters to the caller: a network failure or a time-out
// does not mean that the user has to sign in again. One provider serves both calls, so the second
// also shows that the first failure is not remembered.
TEST(ClerkGenerationTokenProvider, ATransportFailureOrTimeOutIsPassedOnAsWhatItWas) {
    fake::ScriptedAuthClient client;
    client.signInAs(QStringLiteral("user_1"), QStringLiteral("ada@example.com"), QStringLiteral("sess_1"));
    ClerkGenerationTokenProvider provider(&client);

    client.tokenAnswer = Unexpected(AuthError(AuthError::Kind::unreachable, QStringLiteral("offline")));
    auto offline = provider.token();
    const auto unreachable = fake::finish(offline);
    ASSERT_FALSE(unreachable.hasValue());
    // The authentication error's "unreachable" becomes the request failure's "transport"; a
    // time-out keeps its name.
    EXPECT_EQ(unreachable.error().kind(), RequestFailure::Kind::transport);

    client.tokenAnswer = Unexpected(AuthError(AuthError::Kind::timedOut, QStringLiteral("slow")));
    auto slow = provider.token();
    const auto timedOut = fake::finish(slow);
    ASSERT_FALSE(timedOut.hasValue());
    EXPECT_EQ(timedOut.error().kind(), RequestFailure::Kind::timedOut);
}

TEST(ClerkGenerationTokenProvider, ConcurrentCallsEachAskOnTheirOwnAndFollowTheCurrentSession) {
    fake::ScriptedAuthClient client;
    client.signInAs(QStringLiteral("user_1"), QStringLiteral("ada@example.com"), QStringLiteral("sess_1"));
    ClerkGenerationTokenProvider provider(&client);
    // Two providers share one client, and both tasks are created before either is finished.
    ClerkGenerationTokenProvider other(&client);
    auto first = provider.token();
    auto second = other.token();
    EXPECT_TRUE(fake::finish(first).hasValue());
    EXPECT_TRUE(fake::finish(second).hasValue());
    // Two calls mean that neither provider waits for or reuses the other's answer.
    EXPECT_EQ(client.tokenCalls, 2);

    // The provider built under the first user is kept. Its next request must name "sess_2", which
    // shows that the session is looked up for each call and not stored at construction.
    client.signInAs(QStringLiteral("user_2"), QStringLiteral("grace@example.com"), QStringLiteral("sess_2"));
    auto later = provider.token();
    fake::finish(later);
    EXPECT_EQ(client.tokenSessionIds.last(), QStringLiteral("sess_2"));
}

}  // namespace
