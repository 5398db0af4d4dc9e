// Our client of the authentication service against the fake service over loopback TLS: restoring, signing in
// and up, signing out, resetting in place, the stored credential, and session tokens.

#include "AuthTestSupport.h"

#include "auth/CredentialStore.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace velmo::auth;
namespace fake = velmo::auth::fake;
using fake::finish;

namespace {

// Gives each test a fresh data directory, a fake service with one account and a clock that stands
// still until moved. A second client built within a test plays the application's next start: it
// shares the data directory and the service with the first, but nothing in memory.
class AuthClientTest : public ::testing::Test {
protected:
    AuthClientTest() {
        // The blank, '+', '&' and '=' in the password each have a meaning in form encoding, so a
        // sign-in succeeds only if they are escaped properly on the way.
        service.addAccount(QStringLiteral("ada@example.com"), QStringLiteral("pass word+&=1"));
    }

    // Loads before signing in, which makes the client load request 0 and the sign-in request 1 in
    // the service's list. A failed ASSERT in here leaves this helper, not the test that called it.
    void signIn(ClerkFrontendClient& client) {
        fake::configureAndLoad(client, service.publishableKey());
        ASSERT_TRUE(fake::signInWithPassword(client, QStringLiteral("ada@example.com"),
                                             QStringLiteral("pass word+&=1"))
                        .hasValue());
    }

    // Needs a signed-in client, because the session is dereferenced. A failure is reported here
    // and then yields an empty string, so the caller's comparison fails instead of reading a
    // missing value.
    QString currentSessionToken(ClerkFrontendClient& client, TokenOptions options = {}) {
        auto task = client.sessionToken(client.session()->id, options);
        auto token = finish(task);
        EXPECT_TRUE(token.hasValue());
        return token.hasValue() ? token.value().value_or(QString()) : QString();
    }

    // Masks out the file type and keeps the nine permission bits. When stat fails, the zeroed
    // struct gives mode 0, which equals none of the modes the tests expect.
    static mode_t modeOf(const QString& path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 0777;
    }

    // Declared before the service so that the data directory is redirected before the service is
    // built and restored after it is gone. The clients are locals of the tests and are destroyed
    // earlier still.
    fake::DataDirectoryScope data;
    fake::ManualClock clock;
    fake::AuthService service;
};

TEST_F(AuthClientTest, AFirstStartLoadsWithNobodySignedIn) {
    ClerkFrontendClient client(clock.function());
    // Attached before configuring, so that a change announced during the load is counted.
    QSignalSpy changes(&client, &AuthClient::stateChanged);
    EXPECT_FALSE(client.isLoaded());
    fake::configureAndLoad(client, service.publishableKey());
    EXPECT_FALSE(client.user());
    EXPECT_FALSE(client.session());
    EXPECT_GE(changes.count(), 1);
    // One request without an authorization header: the fresh data directory holds no credential
    // that could be sent.
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(service.requests()[0].target, "/v1/client?_is_native=1");
    EXPECT_FALSE(service.requests()[0].hasHeader("authorization"));
}

TEST_F(AuthClientTest, APasswordSignInIsRestoredOnTheNextStartFromThePrivatelyStoredCredential) {
    {
        // The scope destroys the first client, so the one built further down can know the sign-in
        // from the disk alone.
        ClerkFrontendClient client(clock.function());
        signIn(client);
        ASSERT_TRUE(client.user());
        EXPECT_EQ(client.user()->id, QStringLiteral("user_1"));
        EXPECT_EQ(client.user()->primaryEmailAddress, QStringLiteral("ada@example.com"));
        EXPECT_EQ(client.session()->id, QStringLiteral("sess_1"));
    }
    // Index 1, because request 0 was the load made by configureAndLoad.
    const fake::RecordedRequest& signInRequest = service.requests()[1];
    EXPECT_EQ(signInRequest.header("content-type"), "application/x-www-form-urlencoded");
    // Characters that mean something in a form travel encoded.
    EXPECT_TRUE(signInRequest.body.contains("password=pass%20word%2B%26%3D1"));

    const QString folder = CredentialStore(fake::testAuthOptions().credentialServiceName).folderPath();
    // Read from the file system itself: the folder may be entered, and the credential file read,
    // by its owner alone.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/client-credential")), 0600u);

    ClerkFrontendClient restarted(clock.function());
    fake::configureAndLoad(restarted, service.publishableKey());
    ASSERT_TRUE(restarted.user());
    EXPECT_EQ(restarted.user()->primaryEmailAddress, QStringLiteral("ada@example.com"));
    EXPECT_EQ(restarted.session()->id, QStringLiteral("sess_1"));
}

TEST_F(AuthClientTest, TheSignedInUserCarriesTheNamesAndPictureTheServiceKeeps) {
    ClerkFrontendClient client(clock.function());
    signIn(client);
    ASSERT_TRUE(client.user());
    // A null and an empty QString compare equal, so either is accepted for a name the account does
    // not have.
    EXPECT_EQ(client.user()->firstName, QString());
    EXPECT_EQ(client.user()->lastName, QString());
    EXPECT_TRUE(client.user()->imageURL.isEmpty());

    // Changed on the service after the first client has loaded, so the new values can reach a
    // client just by another load.
    service.setProfile(QStringLiteral("ada@example.com"), QStringLiteral("Ada"), QStringLiteral("Lovelace"),
                       QByteArrayLiteral("png"));
    ClerkFrontendClient restarted(clock.function());
    fake::configureAndLoad(restarted, service.publishableKey());
    ASSERT_TRUE(restarted.user());
    EXPECT_EQ(restarted.user()->firstName, QStringLiteral("Ada"));
    EXPECT_EQ(restarted.user()->lastName, QStringLiteral("Lovelace"));
    EXPECT_EQ(restarted.user()->imageURL.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(restarted.user()->imageURL.path().endsWith(QStringLiteral(".png")));
}

TEST_F(AuthClientTest, ARefusedSignInNamesTheReasonAndChangesNothing) {
    ClerkFrontendClient client(clock.function());
    fake::configureAndLoad(client, service.publishableKey());
    auto task = client.signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("wrong"));
    auto result = finish(task);
    ASSERT_FALSE(result.hasValue());
    // A wrong password is an answer from a service that was reached, hence `refused` and not
    // `unreachable`; the client also stays loaded, so the user can try again.
    EXPECT_EQ(result.error().kind(), AuthError::Kind::refused);
    EXPECT_EQ(result.error().localizedDescription(),
              QStringLiteral("Password is incorrect. Try again, or use another method."));
    EXPECT_FALSE(client.user());
    EXPECT_TRUE(client.isLoaded());
}

TEST_F(AuthClientTest, EMailCodeSignInAndSignUpCompleteWithTheMailedCode) {
    ClerkFrontendClient client(clock.function());
    fake::configureAndLoad(client, service.publishableKey());
    auto start = client.startSignIn(QStringLiteral("ada@example.com"));
    const auto first = finish(start);
    ASSERT_TRUE(first.hasValue());
    ASSERT_EQ(first.value().kind, SignInStep::Kind::firstFactor);
    ASSERT_EQ(first.value().factors.size(), 3);
    // The size check above keeps the index in range, and the strategy check below fails if the
    // service's order of factors changes.
    const SignInFactor byEmail = first.value().factors[1];
    EXPECT_EQ(byEmail.strategy, FactorStrategy::emailCode);
    EXPECT_EQ(byEmail.safeIdentifier, QStringLiteral("a***om"));
    auto send = client.sendCode(byEmail);
    const auto sent = finish(send);
    ASSERT_TRUE(sent.hasValue());
    EXPECT_EQ(sent.value().codeSentTo, byEmail);
    // A wrong code must not use up the attempt: the right code is accepted next, without another
    // mail being sent.
    auto wrong = client.attemptFactor(FactorStrategy::emailCode, QStringLiteral("000000"));
    EXPECT_FALSE(finish(wrong).hasValue());
    auto right = client.attemptFactor(FactorStrategy::emailCode, fake::AuthService::emailCode);
    ASSERT_TRUE(finish(right).hasValue());
    EXPECT_EQ(client.user()->primaryEmailAddress, QStringLiteral("ada@example.com"));

    auto out = client.signOut(client.session()->id);
    ASSERT_TRUE(finish(out).hasValue());
    // No sendCode call follows: signing up has the code mailed by itself and goes straight to the
    // step that asks for it.
    auto signUp = client.signUp(QStringLiteral("grace@example.com"), QStringLiteral("secret"));
    auto progress = finish(signUp);
    ASSERT_TRUE(progress.hasValue());
    EXPECT_EQ(progress.value(), (SignUpStep{SignUpStep::Kind::emailCode, {}, "grace@example.com"}));
    auto verify = client.attemptSignUpCode(fake::AuthService::emailCode);
    const auto verified = finish(verify);
    ASSERT_TRUE(verified.hasValue());
    EXPECT_EQ(verified.value().kind, SignUpStep::Kind::complete);
    EXPECT_EQ(client.user()->primaryEmailAddress, QStringLiteral("grace@example.com"));
    // One mail for the sign-in and one for the sign-up; the wrong code in between caused none.
    EXPECT_EQ(service.emailsSent, 2);
}

TEST_F(AuthClientTest, SignOutEndsTheSessionAndLaterTokenRequestsFail) {
    ClerkFrontendClient client(clock.function());
    signIn(client);
    // Copied while the session exists, since session() is empty after signing out and the id is
    // needed twice more.
    const QString sessionId = client.session()->id;
    // Attached after signing in, so the count covers what signing out announces and nothing
    // earlier.
    QSignalSpy changes(&client, &AuthClient::stateChanged);
    auto out = client.signOut(sessionId);
    ASSERT_TRUE(finish(out).hasValue());
    EXPECT_FALSE(client.user());
    EXPECT_FALSE(client.session());
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(service.requestCount("POST", "/sessions/sess_1/remove"), 1);

    // Uses the id of the ended session: the client has to answer from its own state that nobody is
    // signed in, even though the caller still holds an id that was once valid.
    auto token = client.sessionToken(sessionId, {});
    auto result = finish(token);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().kind(), AuthError::Kind::notSignedIn);
}

TEST_F(AuthClientTest, ResettingInPlaceDropsTheStoredSignInAndLoadsAFreshClient) {
    ClerkFrontendClient client(clock.function());
    signIn(client);
    const QString credentialFile =
        CredentialStore(fake::testAuthOptions().credentialServiceName).folderPath() +
        QStringLiteral("/client-credential");
    // Without this check the test would also pass if the credential had never been stored.
    ASSERT_TRUE(QFileInfo::exists(credentialFile));

    // Uses the same key and options as before, so whatever changes comes from the reset and not
    // from a different configuration.
    auto reset = client.reconfigure(service.publishableKey(), fake::testAuthOptions());
    ASSERT_TRUE(finish(reset).hasValue());
    EXPECT_TRUE(client.isLoaded());
    EXPECT_FALSE(client.user());
    // The fresh load went out without the old credential.
    EXPECT_FALSE(service.requests().last().hasHeader("authorization"));

    // The checks above look at memory; this client shows that the sign-in is gone from the disk as
    // well.
    ClerkFrontendClient restarted(clock.function());
    fake::configureAndLoad(restarted, service.publishableKey());
    EXPECT_FALSE(restarted.user());
}

TEST_F(AuthClientTest, AResetThatCannotReachTheServiceFailsAndStillForgetsTheStoredSignIn) {
    ClerkFrontendClient client(clock.function());
    signIn(client);
    QSignalSpy changes(&client, &AuthClient::stateChanged);
    // The new key leads to a closed port, so the load after the reset must fail. Forgetting the
    // old sign-in may therefore not depend on that load succeeding.
    auto reset = client.reconfigure(fake::unreachablePublishableKey(), fake::testAuthOptions());
    const auto result = finish(reset);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().kind(), AuthError::Kind::unreachable);
    EXPECT_FALSE(result.error().localizedDescription().isEmpty());
    // Loaded means that the attempt is over, not that it succeeded; a view waiting for it would
    // otherwise wait forever.
    EXPECT_TRUE(client.isLoaded());
    EXPECT_FALSE(client.user());
    EXPECT_FALSE(client.session());
    EXPECT_GE(changes.count(), 1);

    // Nothing of the old sign-in comes back once the service can be reached again.
    ClerkFrontendClient restarted(clock.function());
    fake::configureAndLoad(restarted, service.publishableKey());
    EXPECT_FALSE(restarted.user());
    EXPECT_FALSE(restarted.session());
}

TEST_F(AuthClientTest, RemovingStoredCredentialsForgetsTheSignInForTheNextStart) {
    ClerkFrontendClient client(clock.function());
    signIn(client);
    client.removeStoredCredentials();
    // The signed-in state in memory stays until something else changes it.
    EXPECT_TRUE(client.user());

    // The first client is still alive and signed in at this point, but the new one starts from the
    // data directory, where the credential is gone.
    ClerkFrontendClient restarted(clock.function());
    fake::configureAndLoad(restarted, service.publishableKey());
    EXPECT_FALSE(restarted.user());
}

TEST_F(AuthClientTest, ACachedTokenIsHandedOutOnlyWhileItHasMoreThanTheBufferLeft) {
    ClerkFrontendClient client(clock.function());
    signIn(client);
    const QString first = currentSessionToken(client);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_EQ(service.requestCount("POST", "/tokens"), 1);

    // The two steps bracket the limit: 49 s after the first token it is still handed out, and at
    // 49 + 2 = 51 s a new one is requested. The clock is set by hand, so the time the test itself
    // takes does not matter.
    clock.now += std::chrono::seconds(49);
    EXPECT_EQ(currentSessionToken(client), first);
    EXPECT_EQ(service.requestCount("POST", "/tokens"), 1);

    clock.now += std::chrono::seconds(2);
    const QString renewed = currentSessionToken(client);
    EXPECT_NE(renewed, first);
    EXPECT_EQ(service.requestCount("POST", "/tokens"), 2);

    // Skipping the cache always asks; a template has its own resource.
    TokenOptions fresh;
    fresh.skipCache = true;
    EXPECT_NE(currentSessionToken(client, fresh), renewed);
    TokenOptions templated;
    // The blank checks the escaping of the name in the path, where it has to arrive as %20.
    templated.templateName = QStringLiteral("gate way");
    auto task = client.sessionToken(client.session()->id, templated);
    // The result is dropped on purpose, as the requested path is what counts here.
    finish(task);
    EXPECT_EQ(service.requestCount("POST", "/sessions/sess_1/tokens/gate%20way"), 1);
}

TEST_F(AuthClientTest, ThreeConcurrentTokenCallsShareOneRequest) {
    ClerkFrontendClient client(clock.function());
    signIn(client);
    // Holds the answer back while the three calls are made, so that the second and third must join
    // the request under way and cannot be served from the cache.
    service.tokenDelayMs = 100;
    const QString sessionId = client.session()->id;
    auto first = client.sessionToken(sessionId, {});
    auto second = client.sessionToken(sessionId, {});
    auto third = client.sessionToken(sessionId, {});
    const auto a = finish(first);
    const auto b = finish(second);
    const auto c = finish(third);
    ASSERT_TRUE(a.hasValue() && b.hasValue() && c.hasValue());
    // Three empty results would compare equal too, so a token has to be present before the
    // comparisons mean anything.
    EXPECT_TRUE(a.value().has_value());
    EXPECT_EQ(a.value(), b.value());
    EXPECT_EQ(a.value(), c.value());
    EXPECT_EQ(service.requestCount("POST", "/tokens"), 1);
}

TEST_F(AuthClientTest, ATokenWithControlCharactersIsRefused) {
    ClerkFrontendClient client(clock.function());
    signIn(client);
    // A carriage return with line feed, a tab and the delete character. In a header value, the
    // first of these would end the line and begin another header.
    for (const QString& token :
         {QStringLiteral("abc\r\nX-Injected: 1"), QStringLiteral("abc\tdef"), QStringLiteral("abc\x7f")}) {
        service.scriptedToken = token;
        TokenOptions fresh;
        // Makes every round ask the service, so no earlier token can take the place of the
        // scripted one.
        fresh.skipCache = true;
        auto task = client.sessionToken(client.session()->id, fresh);
        const auto result = finish(task);
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error().kind(), AuthError::Kind::invalidResponse);
    }
}

TEST_F(AuthClientTest, AnUnreachableServiceReportsLoadedWithNobodySignedInAndKeepsTheStoredSignIn) {
    {
        ClerkFrontendClient client(clock.function());
        signIn(client);
    }
    ClerkFrontendClient offline(clock.function());
    // Contrast with a reset: here the load fails in the same way, but a plain start must leave the
    // stored credential alone, or one start without a network would sign the user out.
    fake::configureAndLoad(offline, fake::unreachablePublishableKey());
    EXPECT_FALSE(offline.user());

    // Once the service is back, a retry restores the stored sign-in.
    ClerkFrontendClient online(clock.function());
    fake::configureAndLoad(online, service.publishableKey());
    EXPECT_TRUE(online.user());
}

TEST_F(AuthClientTest, CallbackURLsAreNeverHandledWithoutAFlowThatExpectsThem) {
    ClerkFrontendClient client(clock.function());
    fake::configureAndLoad(client, service.publishableKey());
    // Not a callback of this client: nothing to say about it.
    for (const QString& url : {QStringLiteral("https://evil.example/callback"),
                               QStringLiteral("com.korvandel.tests://elsewhere?rotating_token_nonce=n")}) {
        auto task = client.handleURL(QUrl(url));
        const auto handled = finish(task);
        // A URL that is not ours is no error: the call succeeds with false. The first URL has a
        // foreign scheme, the second our scheme with a different host.
        ASSERT_TRUE(handled.hasValue());
        EXPECT_FALSE(handled.value());
    }
    // Our callback with no sign-in waiting: refused in words for the view.
    auto task =
        client.handleURL(QUrl(QStringLiteral("com.korvandel.tests://callback?rotating_token_nonce=n")));
    const auto refused = finish(task);
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(refused.error().localizedDescription(),
              QStringLiteral("This sign-in link is not from this window."));
    // The load is still the single request, so none of the three URLs made the client send its
    // nonce to the service.
    EXPECT_EQ(service.requests().size(), 1);
}

}  // namespace

namespace {

TEST(AuthClientLifetime, DestroyingTheClientWhileItRestoresEndsTheRequestCleanly) {
    fake::DataDirectoryScope data;
    velmo::gateway::fake::Gateway hanging;
    hanging.route("GET", "/v1/client", velmo::gateway::fake::Response::hang());
    const QString key = fake::publishableKeyFor(hanging.port());
    {
        ClerkFrontendClient client;
        client.configure(key, fake::testAuthOptions());
        // Waits until the request has arrived, so that the client is destroyed while an answer is
        // still outstanding.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !hanging.requests().isEmpty(); }, 10'000));
        EXPECT_FALSE(client.isLoaded());
    }
    // Under the address sanitizer a coroutine left waiting here would be reported as a leak at exit.
    QTest::qWait(50);
    // The wait before this runs the event loop, which the gateway needs to notice the closed
    // connection. One disconnect shows that the request ended with its client.
    EXPECT_EQ(hanging.clientDisconnects(), 1);
}

}  // namespace

namespace {

TEST(AuthClientLifetime, AServiceThatNeverAnswersEndsRestoringAsUnreachableAfterTheTimeOut) {
    fake::DataDirectoryScope data;
    velmo::gateway::fake::Gateway silent;
    silent.route("GET", "/v1/client", velmo::gateway::fake::Response::hang());
    const QString key = fake::publishableKeyFor(silent.port());
    // Uses the real clock with a time-out of 300 ms, far below the 10 s the test is willing to
    // wait.
    ClerkFrontendClient client(&std::chrono::steady_clock::now, std::chrono::milliseconds(300));
    client.configure(key, fake::testAuthOptions());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isLoaded(); }, 10'000));
    EXPECT_FALSE(client.user());

    // The sign-in view's retry asks again.
    client.reload();
    // reload() takes the loaded state back before it returns, so the wait that follows cannot be
    // satisfied by the earlier load.
    EXPECT_FALSE(client.isLoaded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isLoaded(); }, 10'000));
    // One request from configure and one from reload: running into the time-out does not by itself
    // cause another try.
    EXPECT_EQ(silent.requests().size(), 2);
}

}  // namespace

namespace {

TEST(AuthClientLifetime, TheClientCredentialNeverFollowsARedirectToAnotherHost) {
    fake::DataDirectoryScope data;
    const CredentialStore store(fake::testAuthOptions().credentialServiceName);
    // Written straight into the store, so the client has a credential to send without a sign-in
    // having to work first.
    ASSERT_TRUE(store.write("client_stored.v1"));
    velmo::gateway::fake::Gateway elsewhere;
    velmo::gateway::fake::Gateway redirecting;
    for (const int status : {302, 307}) {
        redirecting.route("GET", "/v1/client",
                          velmo::gateway::fake::Response::redirect(
                              status, elsewhere.url(QStringLiteral("/v1/client")).toEncoded()));
        const QString key = fake::publishableKeyFor(redirecting.port());
        ClerkFrontendClient client;
        fake::configureAndLoad(client, key);
        EXPECT_FALSE(client.user()) << status;
    }
    // One request per status. The header check that follows makes sure the credential really was
    // sent to the configured host; otherwise its absence elsewhere would prove nothing.
    ASSERT_EQ(redirecting.requests().size(), 2);
    EXPECT_EQ(redirecting.requests()[0].header("authorization"), "client_stored.v1");
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    // Stricter than having no requests: not even a connection to the other host was opened.
    EXPECT_EQ(elsewhere.connections(), 0);
    // A redirect says nothing about the stored sign-in: it stays for the next start.
    EXPECT_EQ(store.read(), QByteArray("client_stored.v1"));
}

}  // namespace

namespace {

TEST(AuthClientLifetime, AnAnswerThatKeepsTricklingInStillEndsRestoringInBoundedTime) {
    fake::DataDirectoryScope data;
    velmo::gateway::fake::Gateway trickling;
    // A byte every 100 ms: never quiet for as long as the time-out, and 6 s to finish.
    velmo::gateway::fake::Response slow =
        velmo::gateway::fake::Response::raw(200, QByteArrayLiteral("application/json"), QByteArray());
    slow.pieces = QList<QByteArray>(60, QByteArray(" "));
    slow.pieceDelayMs = 100;
    trickling.route("GET", "/v1/client", slow);
    // The sign-in route trickles as well, for the second half of the test.
    trickling.route("POST", "/v1/client/sign_ins", slow);
    const QString key = fake::publishableKeyFor(trickling.port());
    // A byte arrives every 100 ms, so a timer of 300 ms restarted by each byte would not run out;
    // the limit has to cover the request as a whole.
    ClerkFrontendClient client(&std::chrono::steady_clock::now, std::chrono::milliseconds(300));
    client.configure(key, fake::testAuthOptions());
    // 3 s is half of the 6 s the full answer takes, so a pass means the request was cut off and
    // not completed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.isLoaded(); }, 3'000));
    EXPECT_FALSE(client.user());

    // Any other request ends the same way, and says it timed out.
    QElapsedTimer elapsed;
    elapsed.start();
    auto signIn = client.signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("secret"));
    const auto result = finish(signIn);
    ASSERT_FALSE(result.hasValue());
    // Unlike the load, which ends quietly with nobody signed in, a sign-in has a caller to tell,
    // and a time-out is kept distinct from `unreachable`.
    EXPECT_EQ(result.error().kind(), AuthError::Kind::timedOut);
    EXPECT_LT(elapsed.elapsed(), 3'000);
}

}  // namespace
