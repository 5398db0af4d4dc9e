// The sign-in gate and its views over the real authentication client against the fake service, as a user
// meets them: what a restore the service refused or could not answer shows, how the sign-in view is reached
// from there and what stays stored; sign-ups that need the instance's details; a social sign-up that needs a
// username and callbacks that are not from this window; and refused session tokens.

#include "entry/GateWithService.h"
#include "support/screens/ScreenTestSupport.h"

#include "auth/CredentialStore.h"
#include "entry/ClerkGenerationTokenProvider.h"
#include "entry/SignInGate.h"
#include "gateway/GatewayHttp.h"
#include "views/auth/AuthFlowView.h"
#include "views/auth/AuthGateView.h"
#include "views/auth/GateNoticeView.h"
#include "views/auth/SignUpDetailsPage.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioCheckBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

namespace velmo::entry::test {
namespace {

using views::auth::SignUpDetailsPage;
using namespace velmo::test::screens;

// These tests drive the whole sign-in path as a person would and then compare three sides of it:
// what the gate and its flow show, which credential is stored, and which requests the fake service
// recorded. Each round builds a fresh GateWithService, so no row inherits another's sign-in.
// Restore answers, required fields and providers are set before start(), because the gate begins
// talking to the service there. Answers arrive through the event loop, so state is awaited with
// waitFor or qWaitFor before it is checked.
class SignInWithTheService : public ScreenTest {};

// Every row stores a sign-in, lets the restore meet one scripted answer, and then signs in anew.
// Two outcomes vary separately: the state shown and whether the credential survives. A null client
// and an invalid client both lead to signedOut, but only the second removes what is stored, while
// the 403 page and the 503 leave the sign-in undecided and so must keep it.
TEST_F(SignInWithTheService, EachRestoreAnswerShowsItsStateLeadsToTheSignInViewAndKeepsWhatItShould) {
    struct Case {
        const char* name;
        Response answer;
        SignInGate::State shown;
        QString says;  // the sign-in view's notice, or the start of the notice page's message
        bool keepsStoredSignIn;
    };
    const Case cases[] = {
        {"no client for the credential", AuthService::nullResponse(), SignInGate::State::signedOut, kEnded,
         true},
        {"the service's JSON: client invalid",
         AuthService::serviceError(401, QStringLiteral("authentication_invalid"),
                                   QStringLiteral("Unknown client.")),
         SignInGate::State::signedOut, kEnded, false},
        {"an HTML 403 from a proxy", AuthService::htmlPage(403), SignInGate::State::couldNotRestore,
         QStringLiteral("Something other than the sign-in service answered (HTTP 403)."), true},
        {"a 503",
         AuthService::serviceError(503, QStringLiteral("service_unavailable"),
                                   QStringLiteral("Down for a moment.")),
         SignInGate::State::couldNotRestore, QStringLiteral("Down for a moment."), true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        GateWithService setup;
        setup.storeSignIn();
        // Taken before start(), since the restore itself may remove the credential. The optional
        // keeps its own value to compare with, even in the row where the stored one is gone.
        const auto before = setup.storedCredential();
        ASSERT_TRUE(before.has_value());
        // The answer has to be in place before start(), whose restore is the request it is meant
        // for.
        setup.service.answerNext("GET", "/v1/client", item.answer);
        setup.start();
        ASSERT_TRUE(setup.waitFor(item.shown));
        EXPECT_EQ(setup.storedCredential().has_value(), item.keepsStoredSignIn);
        // Presence alone would also hold for a credential that had been replaced, so a kept one
        // must equal the one stored at the beginning.
        if (item.keepsStoredSignIn) {
            EXPECT_EQ(setup.storedCredential(), before);
        }
        // The expected words show up in different places: on the notice page for a restore that
        // could not be completed, and on the first page of the flow for one that ended signed out.
        // The notice page is compared by its beginning only, so its message may go on after those
        // words.
        if (item.shown == SignInGate::State::couldNotRestore) {
            EXPECT_TRUE(setup.gate().noticeView()->messageLabel()->text().startsWith(item.says))
                << setup.gate().noticeView()->messageLabel()->text().toStdString();
            writeScreenshots(setup.gate(), "gate-could-not-restore-sign-in-again");
            // "Sign in again" leads to the sign-in view, which says nothing was ended.
            QTest::mouseClick(setup.gate().noticeView()->secondaryButton(), Qt::LeftButton);
            ASSERT_TRUE(setup.waitFor(SignInGate::State::signedOut));
            EXPECT_EQ(setup.flow().firstPage()->noticeText(), "");
            // Choosing to sign in again must not drop the stored credential by itself; only a
            // completed sign-in replaces it.
            EXPECT_EQ(setup.storedCredential(), before);
        } else {
            EXPECT_EQ(setup.flow().firstPage()->noticeText(), item.says);
        }
        // The next sign-in replaces what was stored with the credential the service holds now.
        setup.signInThroughTheViews();
        const auto after = setup.storedCredential();
        ASSERT_TRUE(after.has_value());
        // In the invalid-client row nothing was stored just before this sign-in, so there the
        // check says that the removed credential has not come back.
        EXPECT_NE(after, before);
        EXPECT_TRUE(setup.service.validCredentials().contains(QString::fromLatin1(*after)));
        // This must be false after the new sign-in in the rows that showed the ended notice as
        // well, or the fresh session would be taken for an ended one.
        EXPECT_FALSE(setup.client().sessionEnded());
    }
}

// The same sign-up runs with no extra requirement, with each kind of detail by itself, and with
// all five together. The path grows with the set: an empty one goes straight to the email code,
// details add one page before it, and a phone number adds a second code after it.
TEST_F(SignInWithTheService, ASignUpAsksForEachDetailTheInstanceRequiresAndVerifiesItsCodes) {
    const QString username = QStringLiteral("username");
    const QString first = QStringLiteral("first_name");
    const QString last = QStringLiteral("last_name");
    const QString phone = QStringLiteral("phone_number");
    const QString legal = QStringLiteral("legal_accepted");
    const QList<QStringList> requirements{{},      {username}, {first, last},
                                          {phone}, {legal},    {username, first, last, phone, legal}};
    int n = 0;
    for (const QStringList& required : requirements) {
        SCOPED_TRACE(required.join(' ').toStdString());
        GateWithService setup;
        setup.service.requiredSignUpFields = required;
        setup.service.termsURL = QStringLiteral("https://example.com/terms");
        setup.service.privacyPolicyURL = QStringLiteral("https://example.com/privacy");
        setup.start();
        ASSERT_TRUE(setup.waitFor(SignInGate::State::signedOut));
        // The footer toggle switches the card from signing in to signing up.
        QPushButton* toggle = setup.gate().authGateView()->footerToggle();
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        // Objects handed to deleteLater() normally wait for the event loop, which has not run
        // since the click. Flushing them here removes whatever the switch discarded before
        // answer() fills in the new page.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QString email = QStringLiteral("new%1@example.com").arg(++n);
        setup.answer({email, kPassword});
        if (!required.isEmpty()) {
            ASSERT_TRUE(setup.waitForTitle("Complete your account"))
                << setup.flow().errorText().toStdString();
            auto* details = qobject_cast<SignUpDetailsPage*>(setup.flow().currentPage());
            ASSERT_NE(details, nullptr);
            // Legal consent is a check box and not a text field, so it is taken off the count: the
            // set of five gives 4 fields, and the set with consent alone gives 0.
            EXPECT_EQ(details->fields().size(), required.size() - (required.contains(legal) ? 1 : 0));
            if (required.size() == 5) {
                writeScreenshots(setup.gate(), "auth-sign-up-details");
            }
            // The answers are collected in the order of the required list, so the page's text
            // fields must come in that same order. With consent alone the list stays empty and
            // answer() has no text to enter.
            QStringList typed;
            for (const QString& name : required) {
                if (name == legal) {
                    details->legalCheckBox()->click();
                } else {
                    // The first letter of the field's name makes each value distinct: username
                    // gives "Adau", first_name "Adaf" and last_name "Adal". Swapped name fields
                    // would therefore show up in the checks on the user at the end.
                    typed << (name == phone ? QStringLiteral("+15555550100")
                                            : QStringLiteral("Ada") + name.left(1));
                }
            }
            setup.answer(typed);
        }
        ASSERT_TRUE(setup.waitForTitle("Verify your email address"))
            << setup.flow().errorText().toStdString();
        EXPECT_EQ(setup.flow().currentPage()->subtitle(), "Enter the code we sent to " + email + ".");
        setup.answer({AuthService::emailCode});
        if (required.contains(phone)) {
            ASSERT_TRUE(setup.waitForTitle("Verify your phone number"))
                << setup.flow().errorText().toStdString();
            EXPECT_EQ(setup.flow().currentPage()->subtitle(), "Enter the code we sent to +15555550100.");
            writeScreenshots(setup.gate(), "auth-sign-up-phone-code");
            // A wrong code must leave the person on the same page with the error shown, so that
            // the right code can follow without starting over.
            setup.answer({QStringLiteral("000000")});
            ASSERT_TRUE(setup.waitForTitle("Verify your phone number"));
            EXPECT_EQ(setup.flow().errorText(), "Incorrect code");
            // The wrong code is selected, so the right one replaces it.
            EXPECT_EQ(setup.flow().currentPage()->fields().first()->selectedText(), "000000");
            // The fake service takes the same code for the phone number as for the email address.
            setup.answer({AuthService::emailCode});
        }
        ASSERT_TRUE(setup.waitFor(SignInGate::State::signedIn)) << setup.flow().errorText().toStdString();
        EXPECT_EQ(setup.client().user()->primaryEmailAddress, email);
        // One text is expected although two codes were entered, so a wrong code must not cause
        // another message to be sent.
        EXPECT_EQ(setup.service.textsSent, required.contains(phone) ? 1 : 0);
        // All details travel in a single update, whether one or five are required, and an instance
        // that requires none gets no update at all.
        EXPECT_EQ(setup.service.requestCount("PATCH", "/v1/client/sign_ups/"), required.isEmpty() ? 0 : 1);
        // In these sets last_name is required wherever first_name is, so one condition covers both
        // checks.
        if (required.contains(first)) {
            EXPECT_EQ(setup.client().user()->firstName, "Adaf");
            EXPECT_EQ(setup.client().user()->lastName, "Adal");
        }
    }
}

// The steps share one window and their order matters. A callback comes first while nothing waits,
// then a real provider sign-in is started, its callback turns it into a sign-up, and the same
// callback is repeated once it has been used. Only the missing username is then asked for.
TEST_F(SignInWithTheService,
       ANewPersonThroughAProviderComesBackWithoutANonceGivesTheMissingUsernameAndStrayCallbacksAreRefused) {
    GateWithService setup;
    setup.service.requiredSignUpFields = {QStringLiteral("username")};
    // The two hidden providers are placed between and after the visible ones, so the checks on the
    // buttons cover both filtering and order: the second button must be GitHub, although Facebook
    // was enabled before it.
    setup.service.enableProvider(QStringLiteral("oauth_google"), QStringLiteral("Google"));
    setup.service.enableProvider(QStringLiteral("oauth_facebook"), QStringLiteral("Facebook"),
                                 {.notSelectable = true});
    setup.service.enableProvider(QStringLiteral("oauth_github"), QStringLiteral("GitHub"));
    setup.service.enableProvider(QStringLiteral("oauth_twitter"), QStringLiteral("Twitter"),
                                 {.deprecated = true});
    setup.start();
    ASSERT_TRUE(setup.waitFor(SignInGate::State::signedOut));
    // Only the providers a person may choose get a button, in the service's order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return setup.flow().socialButtons().size() == 2; }, 20'000));
    EXPECT_EQ(setup.flow().socialButtons()[0]->text(), "Continue with Google");
    EXPECT_EQ(setup.flow().socialButtons()[1]->text(), "Continue with GitHub");

    // A callback when no sign-in waits says so in the view.
    const QUrl stray(QStringLiteral("com.korvandel.tests://callback?rotating_token_nonce=nonce_sia_9"));
    // This URL has the right scheme and even carries a nonce, so it shows that neither is enough
    // without a sign-in waiting for it.
    setup.gate().openURL(stray);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.flow().errorText().isEmpty(); }, 20'000));
    EXPECT_EQ(setup.flow().errorText(), "This sign-in link is not from this window.");

    QTest::mouseClick(setup.flow().socialButtons()[0], Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.opened.isEmpty(); }, 20'000));
    // The service is sent the application's redirect URL exactly, as its allow-list has it.
    const auto& signIns = setup.service.requests();
    // Searching from the end finds the latest sign-in request. The request list is read again
    // further down for a request made after the callback, while this iterator is used only before
    // more requests are sent.
    const auto sent = std::find_if(signIns.rbegin(), signIns.rend(), [](const auto& request) {
        return request.method == "POST" && request.path == "/v1/client/sign_ins";
    });
    ASSERT_NE(sent, signIns.rend());
    // The body is form-encoded, so the value is fully decoded before it is compared; otherwise the
    // colon and slashes could still appear as percent escapes.
    EXPECT_EQ(QUrlQuery(QString::fromLatin1(sent->body)).queryItemValue("redirect_url", QUrl::FullyDecoded),
              "com.korvandel.tests://callback");

    // The fake service plays the browser's part for the person with this address and returns the
    // URL that the browser would hand back to the application.
    const QUrl callback =
        setup.service.followBrowser(setup.opened.first(), QStringLiteral("grace@example.com"));
    EXPECT_EQ(callback.toString(QUrl::RemoveQuery), "com.korvandel.tests://callback");
    // The service's answer for a person it has no account for: no nonce to hand a sign-in over with.
    EXPECT_FALSE(QUrlQuery(callback).hasQueryItem(QStringLiteral("rotating_token_nonce")));
    setup.gate().openURL(callback);
    ASSERT_TRUE(setup.waitForTitle("Complete your account")) << setup.flow().errorText().toStdString();
    // The waiting sign-in became a sign-up handed over from it, in the same card.
    const auto created = std::find_if(signIns.begin(), signIns.end(), [](const auto& request) {
        return request.method == "POST" && request.path == "/v1/client/sign_ups";
    });
    ASSERT_NE(created, signIns.end());
    EXPECT_EQ(QUrlQuery(QString::fromLatin1(created->body)).queryItemValue(QStringLiteral("transfer")),
              QStringLiteral("true"));
    writeScreenshots(setup.gate(), "auth-social-new-account-username");
    // The same callback again is a replay: refused, and the sign-up goes on.
    setup.gate().openURL(callback);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.flow().errorText().isEmpty(); }, 20'000));
    EXPECT_EQ(setup.flow().errorText(), "This sign-in link is not from this window.");
    EXPECT_EQ(setup.title(), "Complete your account");

    setup.answer({QStringLiteral("grace")});
    // No code page comes in between: the address came with the provider's answer, so the username
    // is the last thing missing.
    ASSERT_TRUE(setup.waitFor(SignInGate::State::signedIn)) << setup.flow().errorText().toStdString();
    EXPECT_EQ(setup.client().user()->primaryEmailAddress, "grace@example.com");
    // The single update carries the username; the refused replay must not have added another.
    EXPECT_EQ(setup.service.requestCount("PATCH", "/v1/client/sign_ups/"), 1);
}

// Each row signs in, lets one token request meet a scripted refusal, and checks the error's words,
// the gate's state and the stored credential. Rows that stay signed in then make two more
// requests, to show when the service is asked again.
TEST_F(SignInWithTheService, EachRefusedSessionTokenLeavesTheUserWhereTheServiceSaysWithWordsThatSaySo) {
    const QString again = QStringLiteral("Sign in again to generate audio.");
    const QString busy = QStringLiteral("The sign-in service is busy. Try again in a moment.");
    struct Case {
        const char* name;
        Response answer;
        SignInGate::State shown;
        QString text;
        bool keepsStoredSignIn;
        // Whether the next token request within the next half minute goes to the service.
        bool asksAgainAtOnce;
    };
    // Retry-After counts seconds. The clock steps below are chosen around this 30: the first lands
    // inside the pause and the second beyond it.
    Response withRetryAfter = AuthService::htmlPage(429);
    withRetryAfter.header("Retry-After", "30");
    Response unavailable =
        AuthService::serviceError(503, QStringLiteral("service_unavailable"), QStringLiteral("Down."));
    unavailable.header("Retry-After", "30");
    // The body counts as well as the status. A 401 in the service's own JSON signs the person out,
    // while an HTML 401 leaves them signed in. Of the JSON refusals only the invalid client also
    // removes the stored credential.
    const Case cases[] = {
        {"the service's JSON: session gone",
         AuthService::serviceError(401, QStringLiteral("session_not_found"),
                                   QStringLiteral("Session not found.")),
         SignInGate::State::signedOut, again, true, true},
        {"the service's JSON: client invalid",
         AuthService::serviceError(401, QStringLiteral("authentication_invalid"),
                                   QStringLiteral("Unknown client.")),
         SignInGate::State::signedOut, again, false, true},
        {"the service's JSON 404",
         AuthService::serviceError(404, QStringLiteral("resource_not_found"), QStringLiteral("Not found.")),
         SignInGate::State::signedOut, again, true, true},
        {"an HTML 401 from a proxy", AuthService::htmlPage(401), SignInGate::State::signedIn, again, true,
         true},
        {"429 with Retry-After", withRetryAfter, SignInGate::State::signedIn, busy, true, false},
        {"503 with Retry-After", unavailable, SignInGate::State::signedIn, busy, true, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Declared before the setup, so it is destroyed after it and outlives the function the
        // setup received from it.
        auth::fake::ManualClock clock;
        GateWithService setup(clock.function());
        setup.start();
        setup.signInThroughTheViews();
        // Read while the session is still there, because some of the refusals below sign the
        // person out.
        const QString sessionId = setup.client().session()->id;
        const QByteArray tokens = "/v1/client/sessions/" + sessionId.toLatin1() + "/tokens";
        // Scripted only after the sign-in is complete, so that it meets the provider's request and
        // none made while signing in.
        setup.service.answerNext("POST", tokens, item.answer);
        // The sign-in may already have fetched the client, so the refresh is measured as a
        // difference from this count.
        const int refreshesBefore = setup.service.requestCount("GET", "/v1/client");
        const auto credentialBefore = setup.storedCredential();
        auto provider = std::make_shared<ClerkGenerationTokenProvider>(&setup.client());
        auto header = gateway::authorizeRequest(provider);
        const auto refused = auth::fake::finish(header);
        ASSERT_FALSE(refused.hasValue());
        EXPECT_EQ(refused.error().description(), item.text);
        ASSERT_TRUE(setup.waitFor(item.shown));
        EXPECT_EQ(setup.storedCredential().has_value(), item.keepsStoredSignIn);
        if (item.shown == SignInGate::State::signedOut) {
            EXPECT_EQ(setup.flow().firstPage()->noticeText(), kEnded);
        }
        // The branch is chosen by the text of the row's name, so renaming a row can change what it
        // checks. Of these six names only that of the HTML 401 contains the number.
        if (QByteArray(item.name).contains("401")) {
            // A 401 asks the service once for the client's state.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return setup.service.requestCount("GET", "/v1/client") == refreshesBefore + 1; },
                20'000));
        }
        if (item.shown == SignInGate::State::signedIn) {
            if (QByteArray(item.name).contains("401")) {
                // The refresh's answer has come back (the service rotated the credential with it).
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return setup.storedCredential() != credentialBefore; }, 20'000));
            }
            // Counted after the refused request, so the difference below belongs to the next one
            // alone.
            const int asked = setup.service.requestCount("POST", tokens);
            clock.now += std::chrono::seconds(10);
            auto next = gateway::authorizeRequest(provider);
            const auto answered = auth::fake::finish(next);
            // Ten seconds on, the HTML 401 row sends one more request and gets its token. The 429
            // and 503 rows are still within their 30 seconds, so the request must fail without
            // reaching the service and the count stays the same.
            EXPECT_EQ(setup.service.requestCount("POST", tokens), asked + (item.asksAgainAtOnce ? 1 : 0));
            EXPECT_EQ(answered.hasValue(), item.asksAgainAtOnce);
            // Once the service's pause is over, it is asked again and answers.
            clock.now += std::chrono::seconds(30);
            // The clock now stands 40 seconds past the refusal, beyond the 30 that the service
            // asked for, so the rows that had to wait get a token too.
            auto later = gateway::authorizeRequest(provider);
            EXPECT_TRUE(auth::fake::finish(later).hasValue());
        }
    }
}

}  // namespace
}  // namespace velmo::entry::test
