// What the service's instance offers decides what the sign-in views offer, through the real views and client
// against the fake service: an instance that confirms addresses by e-mail link has the sign-up say so and
// check again, and one that lets people in by password alone shows no code, reset or new account.

#include "entry/GateWithService.h"

#include "views/kit/StudioButton.h"

#include <QPushButton>
#include <QUrlQuery>

#include <algorithm>

namespace velmo::entry::test {
namespace {

using namespace velmo::test::screens;

class InstanceOfferings : public ScreenTest {};

TEST_F(InstanceOfferings, ASignUpConfirmedByEmailLinkSaysSoAndCheckAgainFindsTheAddressConfirmed) {
    const QString grace = QStringLiteral("grace@example.com");
    GateWithService setup;
    setup.service.emailVerificationStrategy = QStringLiteral("email_link");
    setup.start();
    ASSERT_TRUE(setup.waitFor(SignInGate::State::signedOut));
    QTest::mouseClick(setup.gate().authGateView()->footerToggle(), Qt::LeftButton);
    setup.answer({grace, QStringLiteral("a long new password")});
    ASSERT_TRUE(setup.waitForTitle(QStringLiteral("Confirm your email address")))
        << setup.flow().errorText().toStdString();
    EXPECT_EQ(setup.flow().currentPage()->subtitle(),
              "We sent a link to " + grace +
                  ". Your address must be confirmed from that email: open the link in it, then come back "
                  "here and check again.");
    EXPECT_TRUE(setup.flow().currentPage()->fields().isEmpty());
    EXPECT_EQ(setup.flow().currentPage()->actionButton()->text(), "Check again");
    // The link was asked for, leading back to the application's own callback.
    const auto& requests = setup.service.requests();
    const auto prepared = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.path.endsWith("/prepare_verification");
    });
    ASSERT_NE(prepared, requests.end());
    const QUrlQuery form(QString::fromLatin1(prepared->body));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("strategy")), QStringLiteral("email_link"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("redirect_url"), QUrl::FullyDecoded),
              QStringLiteral("com.korvandel.tests://callback"));
    writeScreenshots(setup.gate(), "auth-sign-up-email-link");

    // Not opened yet: the step says so and stays.
    QTest::mouseClick(setup.flow().currentPage()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.flow().errorText().isEmpty(); }, 20'000));
    EXPECT_EQ(
        setup.flow().errorText(),
        "Your email address isn't confirmed yet. Open the link in the email we sent, then check again.");
    EXPECT_EQ(setup.title(), "Confirm your email address");
    writeScreenshots(setup.gate(), "auth-sign-up-email-link-not-yet");

    ASSERT_TRUE(setup.service.openEmailLink(grace));
    QTest::mouseClick(setup.flow().currentPage()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(setup.waitFor(SignInGate::State::signedIn)) << setup.flow().errorText().toStdString();
    EXPECT_EQ(setup.client().user()->primaryEmailAddress, grace);
    // One link, sent once; no code was ever asked for.
    EXPECT_EQ(setup.service.emailsSent, 1);
    EXPECT_EQ(setup.service.requestCount("POST", "/attempt_verification"), 0);
}

TEST_F(InstanceOfferings, AnInstanceThatLetsInByPasswordAloneShowsNoCodeResetOrNewAccount) {
    GateWithService setup;
    setup.service.acceptsCodes = false;
    setup.start();
    ASSERT_TRUE(setup.waitFor(SignInGate::State::signedOut));
    ASSERT_TRUE(QTest::qWaitFor([&] { return setup.flow().environment().has_value(); }, 20'000));
    EXPECT_TRUE(setup.flow().visibleLinks().isEmpty());
    EXPECT_TRUE(setup.gate().authGateView()->footer()->isHidden());
    EXPECT_EQ(setup.flow().firstPage()->title(), "Sign in");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return setup.flow().height() == setup.flow().sizeHint().height(); }, 20'000));
    writeScreenshots(setup.gate(), "auth-password-only");

    // An address the service does not know is not made into an account it would refuse.
    setup.answer({QStringLiteral("grace@example.com"), QStringLiteral("anything")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.flow().errorText().isEmpty(); }, 20'000));
    EXPECT_EQ(setup.flow().errorText(), "Couldn't find your account.");
    EXPECT_EQ(setup.service.requestCount("POST", "/v1/client/sign_ups"), 0);

    // The password still signs in.
    for (QLineEdit* field : setup.flow().firstPage()->fields()) {
        field->clear();
    }
    setup.answer({kAda, kPassword});
    ASSERT_TRUE(setup.waitFor(SignInGate::State::signedIn)) << setup.flow().errorText().toStdString();
}

}  // namespace
}  // namespace velmo::entry::test
