// Signing in against the fake service, step by step: what each answer of the service makes the client report
// next and what it keeps stored, every second factor, client trust, a password reset, and social sign-in
// through the system browser with its callback URL.

#include "AuthTestSupport.h"

#include "auth/CredentialStore.h"
#include "fakes/auth/Totp.h"

#include <QUrlQuery>

#include <functional>

using namespace velmo::auth;
namespace platform = velmo::platform;
namespace fake = velmo::auth::fake;
using fake::finish;

namespace {

// Walks ClerkFrontendClient through whole sign-ins and checks after each call the step it returns,
// who is signed in and which credential is on disk. A sign-in starts with a password, an address
// alone or a provider; the client remembers it between calls, so sending a code, attempting it and
// setting a new password work only after such a start. A provider's sign-in stays open until
// handleURL gets its callback or it is cancelled. The two table tests make a data directory, a
// service and a client for each row, so that no row sees another's state.
const QString ada = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("correct horse");

// Keeps the order of the step's factors, because the tests compare whole lists and one of them
// picks a factor by its place.
QList<FactorStrategy> strategiesOf(const SignInStep& step) {
    QList<FactorStrategy> strategies;
    for (const SignInFactor& factor : step.factors) {
        strategies.append(factor.strategy);
    }
    return strategies;
}

// The order of the members matters. The data directory comes first, so that whatever is stored
// lands in it; the client comes last and is destroyed first, while the service it talks to and the
// clock it reads still exist.
class SignInStepsTest : public ::testing::Test {
protected:
    SignInStepsTest() { service.addAccount(ada, password); }

    // Left out of the constructor so that a test can enable providers and set the browser opener
    // before the client loads.
    void configure() { fake::configureAndLoad(client, service.publishableKey()); }
    std::optional<QByteArray> stored() const {
        return CredentialStore(fake::testAuthOptions().credentialServiceName).read();
    }
    // True when the credential on disk is the one the service accepts now for this client.
    bool storedCredentialIsCurrent() const {
        const auto credential = stored();
        return credential && service.validCredentials().contains(QString::fromLatin1(*credential));
    }
    // Waits for the task and returns its step. A failure marks the test as failed with the error's
    // words, but the test goes on with an empty step, so later checks may fail as a consequence.
    SignInStep expectStep(QCoro::Task<platform::Expected<SignInStep, AuthError>>& task) {
        auto step = finish(task);
        EXPECT_TRUE(step.hasValue()) << (step ? "" : step.error().localizedDescription().toStdString());
        return step.hasValue() ? step.value() : SignInStep{};
    }

    fake::DataDirectoryScope data;
    fake::ManualClock clock;
    fake::AuthService service;
    ClerkFrontendClient client{clock.function()};
};

TEST_F(SignInStepsTest, EachAnswerToAPasswordSignInLeadsToTheNextStepOrTheServicesWords) {
    using Kind = SignInStep::Kind;
    using F = FactorStrategy;
    struct Case {
        const char* name;
        std::function<void(fake::AuthService&)> setUp;
        QString identifier;
        // The step reported, or the error (kind and words) when `error` is set.
        Kind step;
        QList<F> offered;
        std::optional<AuthError::Kind> error;
        QString words;
        bool signedIn;
        // Expects a session that exists but still has a task to do. The sign-in itself is complete
        // then, yet user() and session() stay empty.
        bool pending;
    };
    // The service's next answer to a sign-in, replaced.
    const auto answered = [](velmo::gateway::fake::Response response) {
        // The response is captured by copy because the returned function runs long after this call
        // and its parameter are gone.
        return std::function<void(fake::AuthService&)>(
            [response](fake::AuthService& s) { s.answerNext("POST", "/v1/client/sign_ins", response); });
    };
    const auto everySecondFactor = [](fake::AuthService& s) {
        // The four fields stand for the authenticator app, the backup codes, the phone number for
        // texts, and codes by e-mail. The row that uses this expects the factors in the same
        // order.
        s.setSecondFactors(ada, {true, {QStringLiteral("backup-1")}, QStringLiteral("+15550100"), true});
    };
    // Rows with an error name Kind::complete only because the field needs a value; neither it nor
    // the offered factors are compared then.
    const Case cases[] = {
        {"complete on a trusted computer",
         [](fake::AuthService& s) { s.clientTrust = false; },
         ada,
         Kind::complete,
         {},
         std::nullopt,
         {},
         true,
         false},
        {"a new computer must be trusted with a mailed code",
         [](fake::AuthService&) {},
         ada,
         Kind::clientTrust,
         {F::emailCode},
         std::nullopt,
         {},
         false,
         false},
        {"the account's second factors",
         everySecondFactor,
         ada,
         Kind::secondFactor,
         {F::totp, F::backupCode, F::phoneCode, F::emailCode},
         std::nullopt,
         {},
         false,
         false},
        {"a session with a task left",
         [](fake::AuthService& s) {
             // With client trust left on, the sign-in would stop at the mailed code and never
             // reach the session that carries the task.
             s.clientTrust = false;
             s.setPendingTask(ada, QStringLiteral("choose-organization"));
         },
         ada,
         Kind::complete,
         {},
         std::nullopt,
         {},
         false,
         true},
        {"an unknown address",
         [](fake::AuthService&) {},
         QStringLiteral("nobody@example.com"),
         Kind::complete,
         {},
         AuthError::Kind::refused,
         QStringLiteral("Couldn't find your account."),
         false,
         false},
        {"429 from the service",
         answered(fake::AuthService::serviceError(429, QStringLiteral("too_many_requests"),
                                                  QStringLiteral("Too many requests. Try again later."))),
         ada,
         Kind::complete,
         {},
         AuthError::Kind::rateLimited,
         QStringLiteral("Too many requests. Try again later."),
         false,
         false},
        {"503 without the service's envelope",
         answered(fake::AuthService::htmlPage(503)),
         ada,
         Kind::complete,
         {},
         AuthError::Kind::unavailable,
         QStringLiteral("The sign-in service is having trouble right now (HTTP 503)."),
         false,
         false},
        {"an HTML 403 from a proxy",
         answered(fake::AuthService::htmlPage(403)),
         ada,
         Kind::complete,
         {},
         AuthError::Kind::invalidResponse,
         QStringLiteral("Something other than the sign-in service answered (HTTP 403)."),
         false,
         false},
        {"an answer without content, as in maintenance",
         answered(fake::AuthService::nullResponse()),
         ada,
         Kind::complete,
         {},
         AuthError::Kind::invalidResponse,
         QStringLiteral("The sign-in service sent an unusable answer."),
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hides the fixture's directory for this round, so the client starts without a credential
        // left by the row before.
        fake::DataDirectoryScope caseData;
        fake::AuthService caseService;
        caseService.addAccount(ada, password);
        // Runs after the account is added, because some rows change that account. Answers scripted
        // here wait for a POST to sign_ins, so loading the client below does not use them up.
        c.setUp(caseService);
        ClerkFrontendClient caseClient(clock.function());
        fake::configureAndLoad(caseClient, caseService.publishableKey());
        // Taken after the load, which has already brought this new client a credential, so there
        // is one to compare with later.
        const auto credentialBefore = CredentialStore(fake::testAuthOptions().credentialServiceName).read();

        auto task = caseClient.signInWithPassword(c.identifier, password);
        const auto answer = finish(task);
        if (c.error) {
            ASSERT_FALSE(answer.hasValue());
            EXPECT_EQ(answer.error().kind(), *c.error);
            EXPECT_EQ(answer.error().localizedDescription(), c.words);
            // Only one row signs in with another address than ada, and it is the only one whose
            // error means an unknown account, so the address tells which result to expect.
            EXPECT_EQ(answer.error().isIdentifierNotFound(), c.identifier != ada);
        } else {
            ASSERT_TRUE(answer.hasValue()) << answer.error().localizedDescription().toStdString();
            EXPECT_EQ(answer.value().kind, c.step);
            EXPECT_EQ(strategiesOf(answer.value()), c.offered);
        }
        EXPECT_EQ(caseClient.user().has_value(), c.signedIn);
        EXPECT_EQ(caseClient.session().has_value(), c.signedIn);
        EXPECT_EQ(caseClient.pendingSession().has_value(), c.pending);
        if (c.pending) {
            EXPECT_EQ(caseClient.pendingSession()->taskKey, QStringLiteral("choose-organization"));
            EXPECT_EQ(caseClient.pendingSession()->user.primaryEmailAddress, ada);
        }
        // The stored credential is always the one the service accepts now: rotated by a service answer, the
        // previous one kept when something else answered.
        const auto credential = CredentialStore(fake::testAuthOptions().credentialServiceName).read();
        ASSERT_TRUE(credential.has_value());
        EXPECT_TRUE(caseService.validCredentials().contains(QString::fromLatin1(*credential)));
        // A refusal comes with a regular answer that may have rotated the credential, so it is
        // left out. The other errors come from replaced answers that bring no new credential, and
        // the file must stay as it was.
        if (c.error && *c.error != AuthError::Kind::refused) {
            EXPECT_EQ(credential, credentialBefore);
        }
        // A password sign-in must not create an account, not even for the address the service does
        // not know.
        EXPECT_EQ(caseService.requestCount("POST", "/v1/client/sign_ups"), 0);
    }
}

TEST_F(SignInStepsTest, EverySecondFactorAndClientTrustCompleteWithTheRightSecretAndRefuseAWrongOne) {
    using F = FactorStrategy;
    struct Case {
        const char* name;
        fake::AuthService::SecondFactors factors;
        F strategy;
        bool sendsCode;
        // A function and not a ready value, because an authenticator code depends on the time and
        // is best made right before the attempt.
        std::function<QString()> secret;
    };
    // Each row switches on a single factor, so the offer has one entry to check. The last row
    // switches on none, and the service's client trust asks for a mailed code instead.
    const Case cases[] = {
        {"authenticator app",
         {true, {}, {}, false},
         F::totp,
         false,
         [] { return fake::currentTotpCode(fake::AuthService::totpSecret); }},
        {"backup code",
         {false, {QStringLiteral("backup-7")}, {}, false},
         F::backupCode,
         false,
         [] { return QStringLiteral("backup-7"); }},
        {"code by text",
         {false, {}, QStringLiteral("+15550100"), false},
         F::phoneCode,
         true,
         [] { return fake::AuthService::emailCode; }},
        {"code by e-mail",
         {false, {}, {}, true},
         F::emailCode,
         true,
         [] { return fake::AuthService::emailCode; }},
        {"trusting a new computer", {}, F::emailCode, true, [] { return fake::AuthService::emailCode; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::DataDirectoryScope caseData;
        fake::AuthService caseService;
        caseService.addAccount(ada, password);
        caseService.setSecondFactors(ada, c.factors);
        ClerkFrontendClient caseClient(clock.function());
        fake::configureAndLoad(caseClient, caseService.publishableKey());
        auto signIn = caseClient.signInWithPassword(ada, password);
        const SignInStep asked = expectStep(signIn);
        ASSERT_EQ(asked.factors.size(), 1);
        EXPECT_EQ(asked.factors[0].strategy, c.strategy);
        if (c.sendsCode) {
            EXPECT_FALSE(asked.factors[0].safeIdentifier.isEmpty());
            auto send = caseClient.sendCode(asked.factors[0]);
            EXPECT_EQ(expectStep(send).codeSentTo, asked.factors[0]);
            EXPECT_EQ(caseService.textsSent + caseService.emailsSent, 1);
            // Together with the line above this pins the channel: exactly one message went out, as
            // a text for the phone factor and as an e-mail for the other two.
            EXPECT_EQ(caseService.textsSent, c.strategy == F::phoneCode ? 1 : 0);
        }
        // The wrong code comes first on purpose: a refusal must leave the sign-in open, so that
        // the right code below completes it without a new start.
        auto wrong = caseClient.attemptFactor(c.strategy, QStringLiteral("000000"));
        const auto refused = finish(wrong);
        ASSERT_FALSE(refused.hasValue());
        EXPECT_EQ(refused.error().localizedDescription(), QStringLiteral("Incorrect code"));
        EXPECT_FALSE(caseClient.user());

        auto right = caseClient.attemptFactor(c.strategy, c.secret());
        EXPECT_EQ(expectStep(right).kind, SignInStep::Kind::complete);
        ASSERT_TRUE(caseClient.user());
        EXPECT_EQ(caseClient.user()->primaryEmailAddress, ada);
    }
}

TEST_F(SignInStepsTest, AForgottenPasswordIsResetWithAMailedCodeAndTheNewOneSignsInAfterwards) {
    configure();
    auto start = client.startSignIn(ada);
    const SignInStep first = expectStep(start);
    ASSERT_EQ(first.kind, SignInStep::Kind::firstFactor);
    // The sign-in named only an address, so the step lists the ways to prove it. The check has to
    // stop the test on a mismatch, because factors[2] below would read past the end of a shorter
    // list.
    ASSERT_EQ(strategiesOf(first), (QList<FactorStrategy>{FactorStrategy::password, FactorStrategy::emailCode,
                                                          FactorStrategy::resetPasswordEmailCode}));
    auto send = client.sendCode(first.factors[2]);
    // Sending a code does not move the sign-in on; it stays at the first factor until the code is
    // attempted.
    EXPECT_EQ(expectStep(send).kind, SignInStep::Kind::firstFactor);
    EXPECT_EQ(service.emailsSent, 1);
    auto code = client.attemptFactor(FactorStrategy::resetPasswordEmailCode, fake::AuthService::emailCode);
    EXPECT_EQ(expectStep(code).kind, SignInStep::Kind::newPassword);
    // The mailed code only opens the choice of a new password; nobody is signed in until that
    // password is set.
    EXPECT_FALSE(client.user());
    auto reset = client.setNewPassword(QStringLiteral("battery staple"));
    EXPECT_EQ(expectStep(reset).kind, SignInStep::Kind::complete);
    EXPECT_TRUE(client.user());

    // The old password is gone; the new one works from another computer (which must be trusted first).
    fake::DataDirectoryScope elsewhere;
    // With the data directory just switched, this client finds no stored credential and so plays
    // the part of another computer.
    ClerkFrontendClient other(clock.function());
    fake::configureAndLoad(other, service.publishableKey());
    auto old = other.signInWithPassword(ada, password);
    EXPECT_FALSE(finish(old).hasValue());
    auto fresh = other.signInWithPassword(ada, QStringLiteral("battery staple"));
    // Being asked to trust the computer shows that the new password was accepted, whereas the old
    // one above ended in an error.
    EXPECT_EQ(expectStep(fresh).kind, SignInStep::Kind::clientTrust);
}

TEST_F(SignInStepsTest, StepsWithoutASignInInProgressAreRefusedWithoutAsking) {
    configure();
    // Counted after the load, so a higher number at the end could only come from the three calls
    // below.
    const qsizetype before = service.requests().size();
    auto send = client.sendCode(SignInFactor{FactorStrategy::emailCode, {}, {}});
    auto attempt = client.attemptFactor(FactorStrategy::totp, QStringLiteral("123456"));
    auto reset = client.setNewPassword(QStringLiteral("x"));
    for (const auto& result : {finish(send), finish(attempt), finish(reset)}) {
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error().kind(), AuthError::Kind::notReady);
    }
    EXPECT_EQ(service.requests().size(), before);
}

TEST_F(SignInStepsTest, SocialSignInOpensTheProvidersPageAndCompletesOnlyFromItsOwnCallback) {
    service.enableProvider(QStringLiteral("oauth_google"), QStringLiteral("Google"));
    service.enableProvider(QStringLiteral("oauth_github"), QStringLiteral("GitHub"));
    QList<QUrl> opened;
    // Records the page instead of showing it; followBrowser later plays the user's part on that
    // page and returns the callback URL.
    client.setBrowserOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    configure();
    auto environment = client.environment();
    const auto offered = finish(environment);
    ASSERT_TRUE(offered.hasValue());
    EXPECT_EQ(offered.value().socialProviders,
              (QList<SocialProvider>{{QStringLiteral("oauth_google"), QStringLiteral("Google")},
                                     {QStringLiteral("oauth_github"), QStringLiteral("GitHub")}}));

    // ada has an account and grace has none, so the second round goes through a sign-up. That is
    // the single one counted at the end of the test.
    for (const QString& email : {ada, QStringLiteral("grace@example.com")}) {
        SCOPED_TRACE(email.toStdString());
        opened.clear();
        auto signIn = client.signInWithProvider(QStringLiteral("oauth_google"));
        // Waits for the opener and not for the sign-in task, which cannot finish before the
        // callback is handled further down.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10'000));
        EXPECT_EQ(opened.first().scheme(), QStringLiteral("https"));
        // The service was sent the application's own redirect URL exactly.
        EXPECT_EQ(QUrlQuery(QString::fromLatin1(service.requests().last().body))
                      .queryItemValue(QStringLiteral("redirect_url"), QUrl::FullyDecoded),
                  QStringLiteral("com.korvandel.tests://callback"));
        const QUrl callback = service.followBrowser(opened.first(), email);
        ASSERT_EQ(callback.scheme(), QStringLiteral("com.korvandel.tests"));
        ASSERT_EQ(callback.host(), QStringLiteral("callback"));

        // Another host or scheme is not ours; a callback of our own with a nonce the service did not give
        // this sign-in is refused in words, and the sign-in goes on waiting for its own.
        QUrl otherHost = callback;
        otherHost.setHost(QStringLiteral("elsewhere"));
        for (const QUrl& url : {otherHost, QUrl(QStringLiteral("https://evil.example/callback"))}) {
            // There are two ways to turn a URL away: a value of false for one that does not belong
            // to the application, and an error for one that does but matches no open sign-in.
            auto handled = client.handleURL(url);
            EXPECT_FALSE(finish(handled).value()) << url.toString().toStdString();
        }
        auto foreign = client.handleURL(
            QUrl(QStringLiteral("com.korvandel.tests://callback?rotating_token_nonce=nonce_sia_99")));
        const auto refused = finish(foreign);
        ASSERT_FALSE(refused.hasValue());
        EXPECT_EQ(refused.error().localizedDescription(),
                  QStringLiteral("This sign-in link is not from this window."));
        EXPECT_FALSE(signIn.isReady());
        EXPECT_FALSE(client.user());

        auto handled = client.handleURL(callback);
        EXPECT_TRUE(finish(handled).value());
        // handleURL only says that the URL was taken; the outcome arrives in the task that
        // signInWithProvider returned.
        EXPECT_EQ(expectStep(signIn).kind, SignInStep::Kind::complete);
        ASSERT_TRUE(client.user());
        EXPECT_EQ(client.user()->primaryEmailAddress, email);
        EXPECT_TRUE(storedCredentialIsCurrent());
        // A callback completes its flow once: the same one again is refused, and asks the service nothing.
        const auto asked = service.requests().size();
        auto again = client.handleURL(callback);
        const auto replay = finish(again);
        ASSERT_FALSE(replay.hasValue());
        EXPECT_EQ(replay.error().localizedDescription(),
                  QStringLiteral("This sign-in link is not from this window."));
        EXPECT_EQ(service.requests().size(), asked);
        // Ends the round with nobody signed in, so that the next one starts clean and its user can
        // only come from its own callback.
        auto out = client.signOut(client.session()->id);
        ASSERT_TRUE(finish(out).hasValue());
    }
    // The address the provider vouched for and the service did not know became an account of its own.
    EXPECT_EQ(service.requestCount("POST", "/v1/client/sign_ups"), 1);
}

TEST_F(SignInStepsTest, ASocialSignInLeftInTheBrowserEndsAsCancelledAndIgnoresItsLateCallback) {
    service.enableProvider(QStringLiteral("oauth_google"), QStringLiteral("Google"));
    QUrl opened;
    client.setBrowserOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    configure();
    auto signIn = client.signInWithProvider(QStringLiteral("oauth_google"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10'000));
    // Ends the waiting task without any callback; otherwise it would stay open for as long as the
    // page is left alone.
    client.cancelProviderSignIn();
    const auto result = finish(signIn);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().kind(), AuthError::Kind::cancelled);
    // The user finishes the page after all, so this callback is one the service really issued for
    // that sign-in. It still has to be turned away, because the sign-in it belongs to is over.
    auto late = client.handleURL(service.followBrowser(opened, ada));
    const auto refused = finish(late);
    ASSERT_FALSE(refused.hasValue());
    // The late link is refused, while the kind "cancelled" belongs to the sign-in task alone.
    EXPECT_EQ(refused.error().kind(), AuthError::Kind::refused);
    EXPECT_FALSE(client.user());
}

}  // namespace
