// A session token the service refuses, through the real client, the token provider and the gate against the
// fake service: by the refusal's status and code the user stays signed in, has the client's state asked for
// once more, or is signed out with the notice that the session ended; and a busy service's "Retry-After", in
// seconds or as an HTTP date, keeps the client from asking until then.

#include "entry/GateWithService.h"

#include "entry/ClerkGenerationTokenProvider.h"
#include "gateway/GatewayHttp.h"

#include <QLocale>

namespace velmo::entry::test {
namespace {

class SessionTokenRefusals : public velmo::test::screens::ScreenTest {
protected:
    static QByteArray tokensPath(GateWithService& setup) {
        return "/v1/client/sessions/" + setup.client().session()->id.toLatin1() + "/tokens";
    }
};

TEST_F(SessionTokenRefusals, EachStatusAndCodeLeavesTheUserSignedInRefreshedOrSignedOut) {
    enum class Outcome { signedIn, refreshed, signedOut };
    struct Case {
        int status;
        const char* code;
        Outcome outcome;
        // For a sign-out: whether the stored sign-in stays (only a client that is over takes it along).
        bool keepsStoredSignIn = true;
    };
    const Case cases[] = {
        {403, "session_revoked", Outcome::signedOut},
        {400, "session_expired", Outcome::signedOut},
        {410, "session_ended", Outcome::signedOut},
        {422, "session_removed", Outcome::signedOut},
        {409, "session_replaced", Outcome::signedOut},
        {404, "session_not_found", Outcome::signedOut},
        {401, "session_invalid", Outcome::signedOut},
        {403, "client_revoked", Outcome::signedOut, false},
        {404, "client_not_found", Outcome::signedOut, false},
        {401, "authentication_invalid", Outcome::signedOut, false},
        {401, "unauthorized", Outcome::refreshed},
        {401, "token_invalid", Outcome::refreshed},
        {403, "not_allowed_access", Outcome::signedIn},
        {400, "session_exists", Outcome::signedIn},
        {422, "form_param_missing", Outcome::signedIn},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::to_string(item.status) + " " + item.code);
        GateWithService setup;
        setup.start();
        setup.signInThroughTheViews();
        setup.service.answerNext("POST", tokensPath(setup),
                                 AuthService::serviceError(item.status, QString::fromLatin1(item.code),
                                                           QStringLiteral("Refused.")));
        const int restoresBefore = setup.service.requestCount("GET", "/v1/client");
        const auto credentialBefore = setup.storedCredential();
        auto provider = std::make_shared<ClerkGenerationTokenProvider>(&setup.client());
        auto header = gateway::authorizeRequest(provider);
        ASSERT_FALSE(auth::fake::finish(header).hasValue());
        if (item.outcome == Outcome::signedOut) {
            ASSERT_TRUE(setup.waitFor(SignInGate::State::signedOut));
            EXPECT_EQ(setup.flow().firstPage()->noticeText(), kEnded);
            EXPECT_EQ(setup.storedCredential().has_value(), item.keepsStoredSignIn);
            continue;
        }
        if (item.outcome == Outcome::refreshed) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return setup.service.requestCount("GET", "/v1/client") == restoresBefore + 1; },
                20'000));
            // Its answer has come back: the service rotated the credential with it.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return setup.storedCredential() != credentialBefore; }, 20'000));
        }
        // Whatever was asked has been answered, and the user is still in the studio with a usable token.
        auto next = gateway::authorizeRequest(provider);
        EXPECT_TRUE(auth::fake::finish(next).hasValue());
        EXPECT_EQ(setup.gate().state(), SignInGate::State::signedIn);
        EXPECT_EQ(setup.service.requestCount("GET", "/v1/client"),
                  restoresBefore + (item.outcome == Outcome::refreshed ? 1 : 0));
    }
}

TEST_F(SessionTokenRefusals, ABusyServicesRetryAfterInSecondsOrAsAnHttpDateIsWaitedOut) {
    // An HTTP date as servers write it, in English whatever this computer's language.
    const QString inThirtySeconds = QLocale::c().toString(QDateTime::currentDateTimeUtc().addSecs(30),
                                                          QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    for (const QString& retryAfter : {QStringLiteral("30"), inThirtySeconds}) {
        SCOPED_TRACE(retryAfter.toStdString());
        auth::fake::ManualClock clock;
        GateWithService setup(clock.function());
        setup.start();
        setup.signInThroughTheViews();
        Response busy =
            AuthService::serviceError(503, QStringLiteral("service_unavailable"), QStringLiteral("Down."));
        busy.header("Retry-After", retryAfter.toLatin1());
        setup.service.answerNext("POST", tokensPath(setup), busy);
        auto provider = std::make_shared<ClerkGenerationTokenProvider>(&setup.client());
        auto refused = gateway::authorizeRequest(provider);
        const auto answer = auth::fake::finish(refused);
        ASSERT_FALSE(answer.hasValue());
        EXPECT_EQ(answer.error().description(),
                  QStringLiteral("The sign-in service is busy. Try again in a moment."));

        // Ten seconds on, the service is not asked: the answer is busy at once.
        const int asked = setup.service.requestCount("POST", tokensPath(setup));
        clock.now += std::chrono::seconds(10);
        auto early = gateway::authorizeRequest(provider);
        EXPECT_FALSE(auth::fake::finish(early).hasValue());
        EXPECT_EQ(setup.service.requestCount("POST", tokensPath(setup)), asked);
        // Past the pause it is asked again and answers.
        clock.now += std::chrono::seconds(25);
        auto later = gateway::authorizeRequest(provider);
        EXPECT_TRUE(auth::fake::finish(later).hasValue());
        EXPECT_EQ(setup.service.requestCount("POST", tokensPath(setup)), asked + 1);
        EXPECT_EQ(setup.gate().state(), SignInGate::State::signedIn);
    }
}

}  // namespace
}  // namespace velmo::entry::test
