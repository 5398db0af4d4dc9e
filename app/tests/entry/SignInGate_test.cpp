// The sign-in gate over a scripted authentication client: its three states, the studio built once per sign-in
// and torn down in order on leaving, the footer's mode switch, the sign-in and sign-up flows driven by keys
// and clicks, URLs handed over in every state, and screenshots of each screen.

#include "support/ScriptedAuthClient.h"
#include "support/gateway/ScriptedCreditClient.h"
#include "support/screens/ScreenTestSupport.h"

#include "entry/SignInGate.h"
#include "views/account/AccountBar.h"
#include "views/account/AccountMenuButton.h"
#include "views/account/CreditBalanceButton.h"
#include "views/auth/AuthFlowView.h"
#include "views/auth/AuthGateView.h"
#include "views/auth/AuthStepPage.h"
#include "views/auth/GateNoticeView.h"
#include "views/kit/StudioAlert.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioPalette.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace velmo::entry::test {
namespace {

using views::account::AccountBar;
using views::account::AccountMenuButton;
using views::account::AccountSettings;
using views::auth::AuthFlowView;
using views::auth::AuthGateView;
using views::auth::AuthMode;
using views::auth::GateNoticeView;
using namespace velmo::test::screens;
using auth::AuthError;
using gateway::fake::balanceOf;
using gateway::fake::ScriptedCreditClient;
using views::kit::StudioPalette;

// Stand-ins for the studio's transport synchronisation and controller that record when they go.
struct Recorded {
    Recorded(QStringList& log, QString name) : log(log), name(std::move(name)) {}
    ~Recorded() { log << name; }
    QStringList& log;
    QString name;
};

// The signed-in content the tests install: members in the same order as the real studio, and the account bar.
class ProbeStudio : public Backdrop {
public:
    ProbeStudio(QStringList& log, auth::AuthClient* client, std::shared_ptr<ScriptedCreditClient> credits)
        : transportSync(log, "transport sync"), controller(log, "controller") {
        auto* column = new QVBoxLayout(this);
        bar = new AccountBar(std::move(credits), client, AccountSettings{});
        column->addWidget(bar, 0, Qt::AlignRight | Qt::AlignTop);
        column->addStretch();
    }
    Recorded transportSync;
    Recorded controller;
    AccountBar* bar;
};

class SignInGateTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        credits_->script({balanceOf(25)});
        gate_ = std::make_unique<SignInGate>(&auth_, [this](auth::AuthClient* client) {
            ++studiosBuilt_;
            return new ProbeStudio(log_, client, credits_);
        });
        gate_->resize(SignInGate::minimumContentSize);
        showWindow(*gate_);
    }
    void TearDown() override {
        gate_.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return credits_->idle(); }, 2000));
        ScreenTest::TearDown();
    }
    void signOut() {
        auth_.setState(true, std::nullopt, std::nullopt);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    AuthGateView& gateView() {
        EXPECT_NE(gate_->authGateView(), nullptr);
        return *gate_->authGateView();
    }
    void pressToggle() {
        QPushButton* toggle = gateView().footerToggle();
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void typeInto(QLineEdit* field, const QString& text) {
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, text);
    }

    auth::fake::ScriptedAuthClient auth_;
    std::shared_ptr<ScriptedCreditClient> credits_ = std::make_shared<ScriptedCreditClient>();
    QStringList log_;
    int studiosBuilt_ = 0;
    std::unique_ptr<SignInGate> gate_;
};

TEST_F(SignInGateTest, RestoringThenSignedOutThenSignedInBuildsTheStudioOnceAndKeepsIt) {
    EXPECT_EQ(gate_->state(), SignInGate::State::restoring);
    const QStringList restoringTexts = [&] {
        QStringList texts;
        for (QLabel* label : gate_->restoringView()->findChildren<QLabel*>()) {
            texts << label->text();
        }
        return texts;
    }();
    EXPECT_EQ(restoringTexts, QStringList{"Restoring your session…"});
    EXPECT_TRUE(gate_->restoringView()->isVisible());
    EXPECT_GE(gate_->minimumWidth(), 900);
    EXPECT_GE(gate_->minimumHeight(), 640);

    auth_.setState(true, std::nullopt, std::nullopt);
    EXPECT_EQ(gate_->state(), SignInGate::State::signedOut);
    EXPECT_TRUE(gateView().isVisible());
    EXPECT_EQ(gate_->studio(), nullptr);

    auth_.signInAs("user_1", "ada@example.com", "sess_1");
    EXPECT_EQ(gate_->state(), SignInGate::State::signedIn);
    ASSERT_NE(gate_->studio(), nullptr);
    EXPECT_TRUE(gate_->studio()->isVisible());
    QPointer<QWidget> studio = gate_->studio();
    // A refreshed session, or the client announcing the same user again, keeps the studio it has.
    auth_.signInAs("user_1", "ada@example.com", "sess_2");
    auth_.signInAs("user_1", "ada@example.com", "sess_2");
    EXPECT_EQ(gate_->studio(), studio);
    EXPECT_EQ(studiosBuilt_, 1);
    EXPECT_TRUE(log_.isEmpty());
}

TEST_F(SignInGateTest, ARestoredSignInGoesStraightToTheStudio) {
    auth_.signInAs("user_1", "ada@example.com", "sess_1");
    EXPECT_EQ(gate_->state(), SignInGate::State::signedIn);
    EXPECT_EQ(gate_->authGateView(), nullptr);
    EXPECT_EQ(studiosBuilt_, 1);
}

TEST_F(SignInGateTest, SigningOutFromTheMenuTearsDownTheControllerBeforeTheTransportAndTheMenuWithThem) {
    auth_.signInAs("user_1", "ada@example.com", "sess_1");
    auto* studio = static_cast<ProbeStudio*>(gate_->studio());
    QPointer<AccountMenuButton> menu = studio->bar->accountMenu();
    QPointer<QWidget> guardedStudio = studio;

    // The client reports the sign-out while the menu's call is still returning, as the real client does.
    auth_.accountCallDelay = std::chrono::milliseconds(50);
    QTest::mouseClick(menu.data(), Qt::LeftButton, {}, menu->rect().center());
    views::kit::StudioMenu* items = menu->accountMenu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(items));
    for (QAction* action : items->actions()) {
        if (action->text() == "Sign out") {
            QTest::mouseClick(items, Qt::LeftButton, {}, items->actionGeometry(action).center());
        }
    }
    QTimer::singleShot(0, [&] { auth_.setState(true, std::nullopt, std::nullopt); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return guardedStudio.isNull(); }, 2000));
    // Past the sign-out call's own 50 ms, so the menu's call has returned (to a menu that is gone) before the
    // test ends.
    QTest::qWait(150);

    EXPECT_EQ(auth_.signOutCalls, 1);
    EXPECT_TRUE(menu.isNull());
    EXPECT_EQ(log_, (QStringList{"controller", "transport sync"}));
    EXPECT_EQ(gate_->state(), SignInGate::State::signedOut);
    EXPECT_EQ(gateView().authMode(), AuthMode::signInOrUp);

    auth_.signInAs("user_1", "ada@example.com", "sess_4");
    EXPECT_EQ(studiosBuilt_, 2);
}

TEST_F(SignInGateTest, TheFooterSwitchesBetweenSignInOrUpAndSignUpAndNeverToPlainSignIn) {
    auth_.setState(true, std::nullopt, std::nullopt);
    struct Step {
        AuthMode mode;
        QString prompt;
        QString button;
    };
    const Step steps[] = {
        {AuthMode::signInOrUp, "Don't have an account?", "Create account"},
        {AuthMode::signUp, "Already have an account?", "Sign in"},
        {AuthMode::signInOrUp, "Don't have an account?", "Create account"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button.toStdString());
        EXPECT_EQ(gateView().authMode(), step.mode);
        EXPECT_EQ(gateView().flow()->mode(), step.mode);
        EXPECT_EQ(gateView().footerPrompt()->text(), step.prompt);
        EXPECT_EQ(gateView().footerToggle()->text(), step.button);
        pressToggle();
    }
    // Signed in from the sign-up flow, then out again: a fresh view in sign-in-or-up.
    ASSERT_EQ(gateView().authMode(), AuthMode::signUp);
    auth_.signInAs("user_1", "ada@example.com", "sess_1");
    signOut();
    EXPECT_EQ(gateView().authMode(), AuthMode::signInOrUp);
}

TEST_F(SignInGateTest, ANewAddressIsSignedUpAndVerifiedWithTheCodeAndAWrongCodeSaysWhy) {
    auth_.setState(true, std::nullopt, std::nullopt);
    auth_.stepAnswer = platform::Unexpected(
        AuthError(AuthError::Kind::refused, "Couldn't find your account.", "form_identifier_not_found"));
    AuthFlowView* flow = gateView().flow();
    typeInto(flow->emailField(), "new@example.com");
    typeInto(flow->passwordField(), "correct horse");
    QTest::keyClick(flow->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return flow->currentPage()->title() == "Verify your email address"; }, 2000));
    QLineEdit* code = flow->currentPage()->fields().value(0);
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->isVisible());
    EXPECT_FALSE(flow->passwordField()->isVisible());
    EXPECT_EQ(flow->errorText(), "");

    auth_.signUpAnswer = platform::Unexpected(AuthError(AuthError::Kind::refused, "Incorrect code."));
    typeInto(code, "000000");
    QTest::mouseClick(flow->currentPage()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flow->errorText().isEmpty(); }, 2000));
    EXPECT_EQ(flow->errorText(), "Incorrect code.");
    EXPECT_TRUE(flow->currentPage()->actionButton()->isEnabled());
}

TEST_F(SignInGateTest, AFailedSignUpShowsTheServicesWordsInTheFlow) {
    auth_.setState(true, std::nullopt, std::nullopt);
    pressToggle();
    AuthFlowView* flow = gateView().flow();
    ASSERT_EQ(flow->mode(), AuthMode::signUp);
    auth_.signUpAnswers = {
        auth::SignUpStep{auth::SignUpStep::Kind::emailCode, {}, {}},
        platform::Unexpected(AuthError(AuthError::Kind::unreachable, "The service cannot be reached."))};
    typeInto(flow->emailField(), "ada@example.com");
    typeInto(flow->passwordField(), "pw");
    QTest::mouseClick(flow->continueButton(), Qt::LeftButton);
    // The scripted sign-up asks for a code; the failing verification is reported in the flow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow->depth() == 2; }, 2000));
    QLineEdit* code = flow->currentPage()->fields().value(0);
    typeInto(code, "123456");
    QTest::keyClick(code, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flow->errorText().isEmpty(); }, 2000));
    EXPECT_EQ(flow->errorText(), "The service cannot be reached.");
}

TEST_F(SignInGateTest,
       InSignInOrUpOnlyAnUnknownAddressLeadsToASignUpAndEveryOtherRefusalShowsTheServicesWords) {
    auth_.setState(true, std::nullopt, std::nullopt);
    struct Case {
        const char* name;
        AuthError error;
        bool signsUp;
    };
    const Case cases[] = {
        {"a wrong password",
         AuthError(AuthError::Kind::refused, "Password is incorrect.", "form_password_incorrect"), false},
        {"429", AuthError(AuthError::Kind::rateLimited, "Too many requests."), false},
        {"503", AuthError(AuthError::Kind::unavailable, "The sign-in service is having trouble (HTTP 503)."),
         false},
        {"an HTML 403",
         AuthError(AuthError::Kind::invalidResponse, "Something other than the service answered."), false},
        {"unreachable", AuthError(AuthError::Kind::unreachable, "The service cannot be reached."), false},
        {"an unknown address",
         AuthError(AuthError::Kind::refused, "Couldn't find your account.", "form_identifier_not_found"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auth_.calls.clear();
        auth_.stepAnswer = platform::Unexpected(c.error);
        auth_.signUpAnswer = platform::Unexpected(AuthError(
            AuthError::Kind::refused, "Passwords must be 8 characters or more.", "form_password_length"));
        // A fresh sign-in view for each case.
        auth_.setState(false, std::nullopt, std::nullopt);
        auth_.setState(true, std::nullopt, std::nullopt);
        AuthFlowView* flow = gateView().flow();
        typeInto(flow->emailField(), "ada@example.com");
        typeInto(flow->passwordField(), "pw");
        QTest::keyClick(flow->passwordField(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !flow->errorText().isEmpty(); }, 2000));
        EXPECT_EQ(auth_.calls.contains("signUp ada@example.com"), c.signsUp);
        // A refused sign-up says why in its own words; any other refusal is shown as the service put it.
        EXPECT_EQ(flow->errorText(), c.signsUp ? QString("Passwords must be 8 characters or more.")
                                               : c.error.localizedDescription());
    }
}

TEST_F(SignInGateTest, ARestoreWithoutAVerdictShowsWhyRetriesQuietlyAndOnTryAgainAndNeverTheSignInForm) {
    std::vector<int> planned;
    // The first two quiet retries come at once, the third not before the test is over.
    SignInGate gate(
        &auth_, [](auth::AuthClient*) { return new QWidget; }, nullptr,
        [&](int attempt) {
            planned.push_back(attempt);
            return attempt < 2 ? std::chrono::milliseconds(0) : std::chrono::milliseconds(3'600'000);
        });
    auth_.failRestore(AuthError(AuthError::Kind::unreachable, "The sign-in service cannot be reached."));
    EXPECT_EQ(gate.state(), SignInGate::State::couldNotRestore);
    EXPECT_EQ(gate.authGateView(), nullptr);
    EXPECT_EQ(gate.restoreFailureText(), "The sign-in service cannot be reached.");
    ASSERT_NE(gate.noticeView(), nullptr);
    EXPECT_EQ(gate.noticeView()->titleLabel()->text(), "Couldn't restore your session");
    EXPECT_TRUE(
        gate.noticeView()->messageLabel()->text().startsWith("The sign-in service cannot be reached."));
    EXPECT_EQ(planned, std::vector<int>{0});

    // The quiet retry runs; while it does, the page stays and its action waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth_.reloadCalls == 1; }, 2000));
    EXPECT_EQ(gate.state(), SignInGate::State::couldNotRestore);
    EXPECT_TRUE(gate.isRetrying());
    EXPECT_FALSE(gate.noticeView()->primaryButton()->isEnabled());
    auth_.failRestore(AuthError(AuthError::Kind::rateLimited, "Slow down."));
    EXPECT_EQ(gate.restoreFailureText(), "Slow down.");
    EXPECT_EQ(planned, (std::vector<int>{0, 1}));

    // "Try again" asks at once, and a restored sign-in opens the studio.
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth_.reloadCalls == 2; }, 2000));
    auth_.failRestore(AuthError(AuthError::Kind::timedOut, "No answer in time."));
    EXPECT_TRUE(gate.isQuietRetryScheduled());
    QTest::mouseClick(gate.noticeView()->primaryButton(), Qt::LeftButton);
    EXPECT_EQ(auth_.reloadCalls, 3);
    auth_.signInAs("user_1", "ada@example.com", "sess_1");
    EXPECT_EQ(gate.state(), SignInGate::State::signedIn);
    EXPECT_FALSE(gate.isQuietRetryScheduled());
    EXPECT_EQ(gate.restoreFailureText(), "");
}

TEST(SignInGateBackOff, QuietRetriesWaitTwiceAsLongEachTimeUpToFiveMinutes) {
    using std::chrono::milliseconds;
    const std::pair<int, milliseconds> cases[] = {
        {0, milliseconds(5'000)},   {1, milliseconds(10'000)},  {3, milliseconds(40'000)},
        {5, milliseconds(160'000)}, {6, milliseconds(300'000)}, {1'000'000, milliseconds(300'000)}};
    for (const auto& [attempt, delay] : cases) {
        EXPECT_EQ(backOffDelay(attempt), delay) << attempt;
    }
}

TEST_F(SignInGateTest, ASessionWithATaskLeftNamesItSaysToFinishItOnTheWebAndChecksOnlyWhenAsked) {
    auth_.setPendingSession(auth::PendingSession{
        "sess_1", auth::AuthUser{"user_1", QString("ada@example.com")}, "choose-organization"});
    EXPECT_EQ(gate_->state(), SignInGate::State::pendingTask);
    EXPECT_EQ(gate_->studio(), nullptr);
    EXPECT_EQ(
        gate_->pendingTaskText(),
        "\u201cChoose an organization\u201d must be finished on the web before this account can be used "
        "here. Finish it there, then check again.");
    ASSERT_NE(gate_->noticeView(), nullptr);
    EXPECT_EQ(gate_->noticeView()->messageLabel()->text(), gate_->pendingTaskText());
    QTest::qWait(20);
    EXPECT_EQ(auth_.reloadCalls, 0);
    QTest::mouseClick(gate_->noticeView()->primaryButton(), Qt::LeftButton);
    EXPECT_EQ(auth_.reloadCalls, 1);
    EXPECT_EQ(gate_->state(), SignInGate::State::pendingTask);
    auth_.setPendingSession(auth::PendingSession{
        "sess_1", auth::AuthUser{"user_1", QString("ada@example.com")}, "some-new-task"});
    EXPECT_TRUE(gate_->pendingTaskText().startsWith("\u201csome-new-task\u201d must be finished on the web"));
    QTest::mouseClick(gate_->noticeView()->secondaryButton(), Qt::LeftButton);
    EXPECT_EQ(auth_.lastSignOutSessionId, QString("sess_1"));
    writeScreenshots(*gate_, "gate-pending-task");
    auth_.failRestore(AuthError(AuthError::Kind::unavailable, "The sign-in service is in maintenance."));
    writeScreenshots(*gate_, "gate-could-not-restore");
}

TEST_F(SignInGateTest, URLsGoToTheClientInEveryStateAndChangeNothingHere) {
    const QUrl url("com.korvandel.studio://callback?state=abc");
    gate_->openURL(url);
    auth_.setState(true, std::nullopt, std::nullopt);
    gate_->openURL(url);
    auth_.signInAs("user_1", "ada@example.com", "sess_1");
    gate_->openURL(url);
    QTest::qWait(5);
    EXPECT_EQ(auth_.handledURLs, (QList<QUrl>{url, url, url}));
    EXPECT_EQ(gate_->state(), SignInGate::State::signedIn);
}

TEST_F(SignInGateTest, TheFooterTakesTheSchemesColours) {
    auth_.setState(true, std::nullopt, std::nullopt);
    QWidget* footer = gateView().footer();
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        useScheme(scheme);
        const QImage image = grabImage(*footer);
        EXPECT_TRUE(
            colorsClose(image.pixelColor(4, footer->height() / 2), StudioPalette::surface.resolve(scheme)));
        EXPECT_TRUE(colorsClose(image.pixelColor(4, 0), composite(StudioPalette::border.resolve(scheme),
                                                                  StudioPalette::surface.resolve(scheme))));
    }
    EXPECT_EQ(StudioPalette::surface.dark, QColor(20, 18, 16));
}

TEST_F(SignInGateTest, ScreenshotsOfRestoringSignInSignUpAndTheStudio) {
    writeScreenshots(*gate_, "gate-restoring");
    auth_.setState(true, std::nullopt, std::nullopt);
    writeScreenshots(*gate_, "gate-sign-in");
    pressToggle();
    writeScreenshots(*gate_, "gate-sign-up");
    auth_.signInAs("user_1", "ada@example.com", "sess_1");
    auto* studio = static_cast<ProbeStudio*>(gate_->studio());
    ASSERT_TRUE(QTest::qWaitFor([&] { return studio->bar->creditBalance()->balance().has_value(); }, 2000));
    const auto [light, dark] = writeScreenshots(*gate_, "gate-studio");
    EXPECT_FALSE(light.isNull());
    EXPECT_FALSE(dark.isNull());
}

TEST_F(SignInGateTest, WhenTheServiceEndedTheSignInTheSignInViewSaysSoUntilSomeoneSignsIn) {
    auth_.signInAs("user_1", "ada@example.com", "sess_1");
    ASSERT_EQ(gate_->state(), SignInGate::State::signedIn);
    auth_.endSession();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(gate_->state(), SignInGate::State::signedOut);
    const QString ended = "Your session has ended. Sign in again.";
    EXPECT_EQ(gateView().flow()->firstPage()->noticeText(), ended);
    writeScreenshots(*gate_, "gate-session-ended");
    // The notice stays with the sign-in view whichever way the user signs in.
    pressToggle();
    EXPECT_EQ(gateView().flow()->firstPage()->noticeText(), ended);
    auth_.signInAs("user_1", "ada@example.com", "sess_2");
    signOut();
    EXPECT_EQ(gateView().flow()->firstPage()->noticeText(), "");
}

TEST_F(SignInGateTest, ARestoreThatGotNoVerdictOffersSignInAgainWhichLeadsToTheSignInView) {
    auth_.failRestore(AuthError(AuthError::Kind::unavailable, "The sign-in service is having trouble."));
    ASSERT_EQ(gate_->state(), SignInGate::State::couldNotRestore);
    GateNoticeView* notice = gate_->noticeView();
    ASSERT_NE(notice->secondaryButton(), nullptr);
    EXPECT_EQ(notice->secondaryButton()->text(), "Sign in again");
    // Reached from the keyboard: Tab from "Try again", then Return.
    QApplication::setActiveWindow(gate_.get());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(auth_.setAsideCalls, 1);
    EXPECT_EQ(gate_->state(), SignInGate::State::signedOut);
    EXPECT_FALSE(gate_->isQuietRetryScheduled());
    // Nothing was ended: the sign-in view says nothing about it, and the stored sign-in was not deleted.
    EXPECT_EQ(gateView().flow()->firstPage()->noticeText(), "");
    EXPECT_EQ(auth_.removeCredentialCalls, 0);
}

TEST_F(SignInGateTest, ACallbackTheClientRefusesIsNamedInTheSignInView) {
    auth_.setState(true, std::nullopt, std::nullopt);
    auth_.urlAnswer = platform::Unexpected(
        AuthError(AuthError::Kind::refused, "This sign-in link is not from this window."));
    gate_->openURL(QUrl("com.korvandel.studio://callback?rotating_token_nonce=n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gateView().flow()->errorText().isEmpty(); }, 2000));
    EXPECT_EQ(gateView().flow()->errorText(), "This sign-in link is not from this window.");
    writeScreenshots(*gate_, "gate-link-refused");
    // A URL that is not a callback at all says nothing.
    auth_.urlAnswer = false;
    gateView().flow()->currentPage()->clearError();
    gate_->openURL(QUrl("https://example.com/"));
    QTest::qWait(5);
    EXPECT_EQ(gateView().flow()->errorText(), "");
}

TEST_F(SignInGateTest, AStoredSignInThatCannotBeWrittenIsReportedOnceOverTheStudioAndInTheSignInView) {
    auth_.signInAs("user_1", "ada@example.com", "sess_1");
    const QString problem =
        "Korvandel could not save your sign-in on this computer, so you will have to sign "
        "in again next time.";
    auth_.setCredentialProblem(problem);
    const auto alerts = [&] { return gate_->findChildren<views::kit::StudioAlert*>(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts().size() == 1 && alerts().first()->isVisible(); }, 2000));
    EXPECT_EQ(alerts().first()->title(), "Account");
    EXPECT_EQ(alerts().first()->message(), problem);
    // The same problem again is not reported again.
    auth_.signInAs("user_1", "ada@example.com", "sess_1");
    EXPECT_EQ(alerts().size(), 1);
    alerts().first()->button(views::kit::StudioAlert::Role::confirm)->click();
    EXPECT_FALSE(alerts().first()->isVisible());
    signOut();
    EXPECT_EQ(gateView().flow()->firstPage()->noticeText(), problem);
}

}  // namespace
}  // namespace velmo::entry::test
