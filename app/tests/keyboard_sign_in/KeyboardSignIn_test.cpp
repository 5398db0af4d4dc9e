// Signing in with the keyboard alone, through the real gate, sign-in views and authentication client against
// the fake service, on the window system the test is given (a private X display from its wrapper): every key
// goes to the window and reaches whatever has the focus there, as a user's keys do. A password alone, a
// password and the code that confirms a new computer, a password and the authenticator app's code; a wrong
// password retyped in the same field, after Return or after a click on Continue. This file holds the test
// binary's main.

#include "auth/AuthTestSupport.h"
#include "fakes/auth/Totp.h"
#include "support/screens/ScreenTestSupport.h"

#include "auth/ClerkFrontendClient.h"
#include "entry/SignInGate.h"
#include "views/auth/AuthFlowView.h"
#include "views/auth/AuthGateView.h"
#include "views/kit/StudioButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTest>

namespace velmo::entry::test {
namespace {

using views::auth::AuthFlowView;
using namespace velmo::test::screens;

const QString kEmail = QStringLiteral("ada@example.com");
const QString kPassword = QStringLiteral("correct horse");

class KeyboardSignIn : public ScreenTest {
protected:
    void TearDown() override {
        stop();
        ScreenTest::TearDown();
    }

    // The gate in its own window over a client that has loaded with nobody signed in, the window active.
    void start() {
        auth::fake::configureAndLoad(client_, service_.publishableKey());
        gate_ =
            std::make_unique<SignInGate>(&client_, [](auth::AuthClient*) { return new QLabel("studio"); });
        gate_->resize(SignInGate::minimumContentSize);
        showWindow(*gate_);
        gate_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(gate_.get()));
    }
    void stop() {
        gate_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    AuthFlowView& flow() { return *gate_->authGateView()->flow(); }
    QString stepTitle() { return flow().currentPage() ? flow().currentPage()->title() : QString(); }

    // Keys to the window, which hands them to its focus widget.
    void type(const QString& text) {
        for (const QChar character : text) {
            QTest::keyClick(gate_->windowHandle(), character.toLatin1());
        }
    }
    void press(Qt::Key key) { QTest::keyClick(gate_->windowHandle(), key); }

    auth::fake::DataDirectoryScope data_;
    auth::fake::AuthService service_;
    auth::ClerkFrontendClient client_;
    std::unique_ptr<SignInGate> gate_;
};

TEST_F(KeyboardSignIn, APasswordAloneOrWithTheStepTheServiceAsksForSignsInWithoutThePointer) {
    struct Case {
        const char* what;
        bool newComputerNeedsCode;
        bool authenticatorApp;
        // The step that follows the password and what the user types there; empty when none follows.
        QString nextStep;
    };
    const Case cases[] = {
        {"a password alone", false, false, {}},
        {"a password on a new computer", true, false, "Confirm it's you"},
        {"a password and the authenticator app", false, true, "Two-step verification"},
    };
    start();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        // Each case signs in its own account, which this computer has never been used with.
        service_.clientTrust = item.newComputerNeedsCode;
        const QString email = QString::fromLatin1(item.what).replace(' ', '.') + "@example.com";
        service_.addAccount(email, kPassword);
        if (item.authenticatorApp) {
            auth::fake::AuthService::SecondFactors factors;
            factors.totp = true;
            service_.setSecondFactors(email, factors);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate_->state() == SignInGate::State::signedOut; }, 20'000));
        // The focus starts in the address field; Tab moves to the password; Return submits.
        ASSERT_EQ(QApplication::focusWidget(), flow().emailField());
        type(email);
        press(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), flow().passwordField());
        type(kPassword);
        press(Qt::Key_Return);
        if (!item.nextStep.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return stepTitle() == item.nextStep; }, 20'000))
                << flow().errorText().toStdString();
            EXPECT_EQ(QApplication::focusWidget(), flow().currentPage()->fields().value(0));
            type(item.authenticatorApp ? auth::fake::totpCode(auth::fake::AuthService::totpSecret,
                                                              QDateTime::currentSecsSinceEpoch())
                                       : auth::fake::AuthService::emailCode);
            press(Qt::Key_Return);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate_->state() == SignInGate::State::signedIn; }, 20'000))
            << flow().errorText().toStdString();
        EXPECT_EQ(client_.user()->primaryEmailAddress, email);

        auto signOut = client_.signOut(std::nullopt);
        ASSERT_TRUE(auth::fake::finish(signOut).hasValue());
    }
}

TEST_F(KeyboardSignIn, AWrongPasswordIsRetypedInTheSameFieldAndSignsInWithoutASignUp) {
    service_.clientTrust = false;
    service_.addAccount(kEmail, kPassword);
    start();
    struct Case {
        const char* what;
        bool clickContinue;
    };
    for (const Case& item : {Case{"Return", false}, Case{"a click on Continue", true}}) {
        SCOPED_TRACE(item.what);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate_->state() == SignInGate::State::signedOut; }, 20'000));
        ASSERT_EQ(QApplication::focusWidget(), flow().emailField());
        type(kEmail);
        press(Qt::Key_Tab);
        type(QStringLiteral("wrong horse"));
        if (item.clickContinue) {
            clickThroughWindow(*flow().continueButton(), flow().continueButton()->rect().center());
        } else {
            press(Qt::Key_Return);
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !flow().errorText().isEmpty() && !flow().currentPage()->isBusy(); }, 20'000));
        EXPECT_EQ(flow().errorText(),
                  QStringLiteral("Password is incorrect. Try again, or use another method."));
        // The focus is back in the password field, the wrong password selected.
        EXPECT_EQ(QApplication::focusWidget(), flow().passwordField());
        EXPECT_EQ(flow().passwordField()->selectedText(), QStringLiteral("wrong horse"));
        QTest::keyClick(gate_->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        type(kPassword);
        press(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate_->state() == SignInGate::State::signedIn; }, 20'000))
            << flow().errorText().toStdString();
        EXPECT_EQ(client_.user()->primaryEmailAddress, kEmail);
        EXPECT_EQ(service_.requestCount("POST", "/v1/client/sign_ups"), 0);

        auto signOut = client_.signOut(std::nullopt);
        ASSERT_TRUE(auth::fake::finish(signOut).hasValue());
    }
}

}  // namespace
}  // namespace velmo::entry::test

// Under LeakSanitizer: the session bus library that Qt's X11 platform loads keeps one buffer it never frees;
// it is not ours and does not grow. Exported, because the runtime looks the hook up by name and this build
// hides symbols by default.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

// The test's own main: a QApplication on the window system it was given (a private Xvfb display from the
// test's wrapper, else offscreen).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
