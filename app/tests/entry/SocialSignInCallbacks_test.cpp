// Social sign-in that does not happen, through the real views and client against the fake service: a person
// who cancels at the provider, or whom the provider refuses, comes back to the first step with the reason in
// words, and a callback when nothing waits is refused. (A new account through a provider is in
// SignInWithTheService_test.)

#include "entry/GateWithService.h"
#include "support/screens/ScreenTestSupport.h"

#include "views/kit/StudioButton.h"

namespace velmo::entry::test {
namespace {

using namespace velmo::test::screens;

const QString kNotFromThisWindow = QStringLiteral("This sign-in link is not from this window.");

class SocialSignInCallbacks : public ScreenTest {
protected:
    // Presses "Continue with Google" and waits for the browser to be sent to the provider's page.
    static void continueWithGoogle(GateWithService& setup) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return setup.flow().socialButtons().size() == 1; }, 20'000));
        setup.opened.clear();
        QTest::mouseClick(setup.flow().socialButtons().first(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.opened.isEmpty(); }, 20'000));
        ASSERT_TRUE(setup.waitForTitle(QStringLiteral("Continue in your browser")));
    }
};

TEST_F(SocialSignInCallbacks,
       ACancelledOrRefusedSignInAtTheProviderEndsTheFlowWithWhyAndAStrayCallbackIsRefused) {
    struct Case {
        const char* name;
        AuthService::Declined how;
        QString words;
    };
    const Case cases[] = {
        {"cancelled", AuthService::Declined::cancelled,
         QStringLiteral("The sign-in was cancelled in the browser.")},
        {"refused", AuthService::Declined::refused,
         QStringLiteral("Google refused the sign-in for this account.")},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        GateWithService setup;
        setup.service.enableProvider(QStringLiteral("oauth_google"), QStringLiteral("Google"));
        setup.start();
        ASSERT_TRUE(setup.waitFor(SignInGate::State::signedOut));

        // Nothing waits yet: a callback is refused in words and changes nothing.
        setup.gate().openURL(QUrl(QStringLiteral("com.korvandel.tests://callback")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.flow().errorText().isEmpty(); }, 20'000));
        EXPECT_EQ(setup.flow().errorText(), kNotFromThisWindow);

        continueWithGoogle(setup);
        const QUrl callback = setup.service.declineInBrowser(setup.opened.first(), item.how);
        ASSERT_TRUE(callback.isValid());
        setup.gate().openURL(callback);
        // The waiting page goes; the first step says why, and nobody is signed in.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return setup.flow().currentPage() == setup.flow().firstPage() &&
                       setup.flow().errorText() == item.words;
            },
            20'000))
            << setup.flow().errorText().toStdString();
        EXPECT_FALSE(setup.client().user());
        writeScreenshots(setup.gate(), QStringLiteral("auth-social-") + item.name);

        // The flow is over: the same callback again is refused, and asks the service nothing.
        const int asked = static_cast<int>(setup.service.requests().size());
        setup.gate().openURL(callback);
        ASSERT_TRUE(QTest::qWaitFor([&] { return setup.flow().errorText() == kNotFromThisWindow; }, 20'000));
        EXPECT_EQ(setup.service.requests().size(), asked);

        // A new try goes through.
        continueWithGoogle(setup);
        setup.gate().openURL(setup.service.followBrowser(setup.opened.first(), kAda));
        ASSERT_TRUE(setup.waitFor(SignInGate::State::signedIn)) << setup.flow().errorText().toStdString();
        EXPECT_EQ(setup.client().user()->primaryEmailAddress, kAda);
    }
}

}  // namespace
}  // namespace velmo::entry::test
