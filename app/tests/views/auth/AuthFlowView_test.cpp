// The sign-in card over a scripted authentication client: what it shows next for each answer of the service,
// the ways in from the first step (an e-mail code, a forgotten password, a social provider), switching
// between second factors, going back with Escape, sign-up with its errors, the service's words never read as
// markup, and screenshots of every step in both schemes.

#include "support/ScriptedAuthClient.h"
#include "support/screens/ScreenTestSupport.h"

#include "views/auth/AuthFlowView.h"
#include "views/auth/AuthGateView.h"
#include "views/auth/AuthStepPage.h"
#include "views/auth/GateNoticeView.h"
#include "views/auth/SignUpDetailsPage.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioCheckBox.h"
#include "views/kit/StudioPalette.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace velmo::views::auth::test {
namespace {

using namespace velmo::test::screens;
using velmo::auth::AuthError;
using velmo::auth::FactorStrategy;
using velmo::auth::SignInFactor;
using velmo::auth::SignInStep;
using views::kit::StudioPalette;

using StepAnswer = platform::Expected<SignInStep, AuthError>;

// The size the sign-in gate gives the screens it shows.
constexpr QSize kGateContentSize{900, 640};

// These factors go into the scripted answers as what the service offers. Those that send a code
// also carry a masked destination, which the subtitles repeat as it is, and an identifier. The
// others leave both empty.
const SignInFactor kTotp{FactorStrategy::totp, {}, {}};
const SignInFactor kBackupCode{FactorStrategy::backupCode, {}, {}};
const SignInFactor kPhoneCode{FactorStrategy::phoneCode, "+*******89", "idn_phone"};
const SignInFactor kEmailCode{FactorStrategy::emailCode, "a***@example.com", "idn_email"};
const SignInFactor kPassword{FactorStrategy::password, {}, {}};
// This differs from kEmailCode only in its strategy. A flow that told factors apart by destination
// or identifier would confuse the two.
const SignInFactor kResetCode{FactorStrategy::resetPasswordEmailCode, "a***@example.com", "idn_email"};

// The step is returned as the success side of StepAnswer, so it can stand beside a refusal in the
// same list of answers.
StepAnswer step(SignInStep::Kind kind, QList<SignInFactor> factors = {}) {
    return SignInStep{kind, std::move(factors), std::nullopt};
}
// The optional code is what the flow can act on, as with "form_identifier_not_found", which leads
// to a sign-up. Without one, only the kind and the text are given.
StepAnswer refusal(AuthError::Kind kind, const QString& text, const QString& code = {}) {
    return platform::Unexpected(AuthError(kind, text, code));
}

// The fixture offers two ways to show the flow: open puts the card alone in view_, and openScreen
// puts the whole signed-out screen in screen_. The helpers page, settles and linkTexts read view_,
// so they work only after open. Typing and key presses go to the focused widget and work with
// both.
class AuthFlowViewTest : public ScreenTest {
protected:
    void TearDown() override {
        view_.reset();
        screen_.reset();
        // Widgets given to deleteLater are deleted here, while the client still exists and before
        // the base class tears down. A null receiver means the pending deletions of all objects
        // are carried out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScreenTest::TearDown();
    }
    AuthFlowView& open(AuthMode mode = AuthMode::signInOrUp) {
        auth_.setState(true, std::nullopt, std::nullopt);
        // A test may call open repeatedly. The new view is built before the assignment destroys
        // the previous one, while the client, with its calls and answers, stays the same.
        view_ = std::make_unique<AuthFlowView>(&auth_, mode);
        showWindow(*view_);
        // Activated through the window system, so no late activation event of an earlier window takes the
        // focus from it while a step's answer is awaited.
        view_->activateWindow();
        // An ASSERT cannot be used in a function that returns a value, so a window that never
        // becomes active is reported and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view_.get()));
        return *view_;
    }
    // The flow as the signed-out screen shows it: centred on the background above the footer.
    AuthGateView& openScreen() {
        // The lone card is removed first, so view_ is null from here on. Tests that use the screen
        // reach the flow through its flow() instead.
        view_.reset();
        auth_.setState(true, std::nullopt, std::nullopt);
        screen_ = std::make_unique<AuthGateView>(&auth_);
        screen_->resize(kGateContentSize);
        showWindow(*screen_);
        QApplication::setActiveWindow(screen_.get());
        return *screen_;
    }
    // The view must exist and have a current page. The reference should be fetched anew after each
    // step, because the flow replaces its pages.
    AuthStepPage& page() { return *view_->currentPage(); }
    // Types into whatever has the focus, then presses a key there, as a user at the keyboard does.
    static void type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    // The focus is looked up on each call, so a key after Tab goes to the widget that Tab reached.
    static void press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
    // The focus must be in the address field when this starts. The first page of a sign-up takes
    // the same keys, so the sign-up tests use this as well.
    void signInWithKeys(const QString& email = "ada@example.com", const QString& password = "correct horse") {
        type(email);
        press(Qt::Key_Tab);
        type(password);
        press(Qt::Key_Return);
    }
    bool settles() {
        // The condition is checked at once and then for up to two seconds while events are
        // handled. If no step is running it returns true immediately, so it has to follow the key
        // or click that starts one.
        return QTest::qWaitFor([&] { return view_->currentPage() && !page().isBusy(); }, 2000);
    }
    // The texts come in the page's own order, so a comparison checks the order of the offers as
    // well as their wording.
    QStringList linkTexts() {
        QStringList texts;
        for (AuthLinkButton* link : page().links()) {
            texts << link->text();
        }
        return texts;
    }
    void chooseLink(const QString& text) {
        for (AuthLinkButton* link : page().links()) {
            if (link->text() == text) {
                QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
                return;
            }
        }
        ADD_FAILURE() << "no link " << text.toStdString();
    }

    // What the flow asked of the client, without its fetch of the social providers.
    QStringList signInCalls() const {
        QStringList calls = auth_.calls;
        // The providers are fetched for the view itself and not for a step the user takes. Without
        // this filter each expected list would have to include that call.
        calls.removeAll("environment");
        return calls;
    }
    static QString textsOfFirstPage(AuthMode mode) {
        // This covers the two modes the table below uses. A card opened for sign-up has another
        // title, "Create your account".
        return mode == AuthMode::signIn ? "Sign in" : "Sign in or create an account";
    }

    // The client is declared before both views, so it is destroyed after them and their pointers
    // to it stay valid.
    velmo::auth::fake::ScriptedAuthClient auth_;
    std::unique_ptr<AuthFlowView> view_;
    std::unique_ptr<AuthGateView> screen_;
};

// Each row signs in with the same address and password, and only the scripted answer and the mode
// differ. The row then fixes the page that follows, its error and the exact calls, so a code sent
// needlessly or an unwanted sign-up fails as well.
TEST_F(AuthFlowViewTest, EachAnswerToAPasswordLeadsToTheStepTheServiceAsksForAndOnlyAnUnknownAddressSignsUp) {
    struct Case {
        const char* what;
        AuthMode mode;
        QList<StepAnswer> answers;  // to the password, then to a code being sent
        QString title;
        QString subtitle;  // empty: not checked
        QString error;
        QStringList calls;
    };
    const QString first = "Sign in or create an account";
    const QStringList passwordOnly{"signInWithPassword ada@example.com"};
    // This builds the expected calls for a step that sends its code unasked: the password attempt,
    // then one sendCode with the strategy's name.
    const auto sent = [&](const QString& strategy) {
        return passwordOnly + QStringList{"sendCode " + strategy};
    };
    // The rows also fix which factor is taken from several. The e-mail code is used although a
    // password is offered too, the authenticator app wins although the backup code is listed
    // first, and a text message wins over a backup code. Only factors that deliver a code add a
    // sendCode call. After "complete" the card stays on its first page, since the flow itself has
    // no further step to show.
    const Case cases[] = {
        {"complete", AuthMode::signInOrUp, {step(SignInStep::Kind::complete)}, first, {}, "", passwordOnly},
        {"a first factor by e-mail code",
         AuthMode::signInOrUp,
         {step(SignInStep::Kind::firstFactor, {kEmailCode, kPassword})},
         "Check your email",
         "Enter the code we sent to a***@example.com.",
         "",
         sent("email_code")},
        {"a second factor: authenticator app",
         AuthMode::signInOrUp,
         {step(SignInStep::Kind::secondFactor, {kBackupCode, kTotp})},
         "Two-step verification",
         "Enter the code from your authenticator app.",
         "",
         passwordOnly},
        {"a second factor: backup code",
         AuthMode::signInOrUp,
         {step(SignInStep::Kind::secondFactor, {kBackupCode})},
         "Use a backup code",
         {},
         "",
         passwordOnly},
        {"a second factor: text message",
         AuthMode::signInOrUp,
         {step(SignInStep::Kind::secondFactor, {kPhoneCode, kBackupCode})},
         "Check your phone",
         "Enter the code we sent to +*******89.",
         "",
         sent("phone_code")},
        {"a second factor: e-mail code",
         AuthMode::signInOrUp,
         {step(SignInStep::Kind::secondFactor, {kEmailCode})},
         "Check your email",
         "Enter the code we sent to a***@example.com.",
         "",
         sent("email_code")},
        {"a new computer",
         AuthMode::signInOrUp,
         {step(SignInStep::Kind::clientTrust, {kEmailCode})},
         "Confirm it's you",
         "You're signing in on this computer for the first time. Enter the code we sent to a***@example.com.",
         "",
         sent("email_code")},
        {"a new password",
         AuthMode::signInOrUp,
         {step(SignInStep::Kind::newPassword)},
         "Set a new password",
         {},
         "",
         passwordOnly},
        {"a wrong password",
         AuthMode::signInOrUp,
         {refusal(AuthError::Kind::refused, "Password is incorrect. Try again, or use another method.",
                  "form_password_incorrect")},
         first,
         {},
         "Password is incorrect. Try again, or use another method.",
         passwordOnly},
        {"too many requests",
         AuthMode::signInOrUp,
         {refusal(AuthError::Kind::rateLimited, "Too many requests. Please try again in a bit.")},
         first,
         {},
         "Too many requests. Please try again in a bit.",
         passwordOnly},
        {"the service unavailable",
         AuthMode::signInOrUp,
         {refusal(AuthError::Kind::unavailable, "The service is unavailable (503).")},
         first,
         {},
         "The service is unavailable (503).",
         passwordOnly},
        {"a proxy's HTML page",
         AuthMode::signInOrUp,
         {refusal(AuthError::Kind::invalidResponse, "The service's answer could not be read (403).")},
         first,
         {},
         "The service's answer could not be read (403).",
         passwordOnly},
        {"no answer during maintenance",
         AuthMode::signInOrUp,
         {refusal(AuthError::Kind::unavailable, "The service is down for maintenance.")},
         first,
         {},
         "The service is down for maintenance.",
         passwordOnly},
        {"an unknown address",
         AuthMode::signInOrUp,
         {refusal(AuthError::Kind::refused, "Couldn't find your account.", "form_identifier_not_found")},
         "Verify your email address",
         "Enter the code we sent to ada@example.com.",
         "",
         {"signInWithPassword ada@example.com", "signUp ada@example.com"}},
        {"an unknown address when only signing in",
         AuthMode::signIn,
         {refusal(AuthError::Kind::refused, "Couldn't find your account.", "form_identifier_not_found")},
         "Sign in",
         {},
         "Couldn't find your account.",
         passwordOnly},
        {"a second factor the application cannot offer",
         AuthMode::signInOrUp,
         {step(SignInStep::Kind::secondFactor, {})},
         first,
         {},
         "This account needs a sign-in step that Korvandel does not offer.",
         passwordOnly},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        // The client outlives the rows, so its record is emptied to leave only this row's calls
        // for the comparison.
        auth_.calls.clear();
        auth_.stepAnswers = {item.answers.begin(), item.answers.end()};
        open(item.mode);
        signInWithKeys();
        ASSERT_TRUE(settles());
        EXPECT_EQ(page().title(), item.title);
        if (!item.subtitle.isEmpty()) {
            EXPECT_EQ(page().subtitle(), item.subtitle);
        }
        // This is checked in every row, so a step that moves on must also leave no error text
        // behind.
        EXPECT_EQ(view_->errorText(), item.error);
        EXPECT_EQ(signInCalls(), item.calls);
        // A new step starts with the focus in its first field; a refused one keeps it where the user was.
        if (item.title != textsOfFirstPage(item.mode)) {
            EXPECT_EQ(QApplication::focusWidget(), page().fields().value(0));
        } else {
            // The table only requires the focus to stay within the page. Which widget gets it
            // after a refusal is the subject of a later test.
            EXPECT_TRUE(page().isAncestorOf(QApplication::focusWidget()));
        }
    }
}

// Both links start a sign-in from the address alone, without a password. The titles then lead
// through the steps, and the recorded calls show that each link picked its own strategy from the
// offered factors.
TEST_F(AuthFlowViewTest, AnEmailCodeAndAForgottenPasswordEachStartFromTheAddressAndEscapeGoesBackAStep) {
    struct Case {
        const char* link;
        QList<StepAnswer> answers;
        QStringList titles;  // after the link, then after each code or password typed
        QStringList calls;
    };
    // The answers are used up in the order of the calls. For the forgotten password they answer
    // startSignIn, sendCode, attemptFactor and setNewPassword in turn, so the code leads to the
    // new password page and the new password completes the sign-in.
    const Case cases[] = {
        {"Email me a sign-in code",
         {step(SignInStep::Kind::firstFactor, {kPassword, kEmailCode}), step(SignInStep::Kind::complete),
          step(SignInStep::Kind::complete)},
         {"Check your email"},
         {"startSignIn ada@example.com", "sendCode email_code", "attemptFactor email_code 424242"}},
        {"Forgot password?",
         {step(SignInStep::Kind::firstFactor, {kPassword, kResetCode}), step(SignInStep::Kind::complete),
          step(SignInStep::Kind::newPassword), step(SignInStep::Kind::complete)},
         {"Reset your password", "Set a new password"},
         {"startSignIn ada@example.com", "sendCode reset_password_email_code",
          "attemptFactor reset_password_email_code 424242", "setNewPassword"}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.link);
        auth_.calls.clear();
        auth_.stepAnswers = {item.answers.begin(), item.answers.end()};
        open();
        // Only the address is typed, and the password field is passed over with Tab.
        type("ada@example.com");
        // From the address field the links are reached with Tab alone: password, Continue, then the links.
        while (!qobject_cast<AuthLinkButton*>(QApplication::focusWidget()) ||
               static_cast<AuthLinkButton*>(QApplication::focusWidget())->text() != item.link) {
            press(Qt::Key_Tab);
        }
        press(Qt::Key_Return);
        for (const QString& title : item.titles) {
            ASSERT_TRUE(settles());
            EXPECT_EQ(page().title(), title);
            EXPECT_EQ(QApplication::focusWidget(), page().fields().value(0));
            // The same text serves each page: it is the code on the first, and on "Set a new
            // password" it becomes the new password.
            type("424242");
            press(Qt::Key_Return);
        }
        ASSERT_TRUE(settles());
        EXPECT_EQ(signInCalls(), item.calls);
        EXPECT_EQ(view_->errorText(), "");
        // Escape walks back to the first step, which keeps the address typed there.
        while (view_->depth() > 1) {
            press(Qt::Key_Escape);
            // The page that Escape left may still be waiting for its deletion. Carrying that out
            // now keeps old pages from piling up while the loop walks back.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // One more Escape on the first step has nowhere to go, and it must change neither the page
        // nor the address.
        press(Qt::Key_Escape);
        EXPECT_EQ(page().title(), "Sign in or create an account");
        EXPECT_EQ(view_->emailField()->text(), "ada@example.com");
    }
}

TEST_F(AuthFlowViewTest, TheSecondFactorCanBeSwitchedToAnyOtherOfferedAndAWrongCodeSaysWhy) {
    // The text message is listed first, yet the flow opens with the authenticator app, so no code
    // is sent before the user asks for one.
    auth_.stepAnswers = {step(SignInStep::Kind::secondFactor, {kPhoneCode, kTotp, kBackupCode})};
    open();
    signInWithKeys();
    ASSERT_TRUE(settles());
    ASSERT_EQ(page().title(), "Two-step verification");
    EXPECT_EQ(linkTexts(), QStringList{"Use another method"});

    press(Qt::Key_Tab);  // the code field, then Continue, then the link
    press(Qt::Key_Tab);
    press(Qt::Key_Return);
    ASSERT_EQ(page().title(), "Use another method");
    // The factor in use is left out of the choices. The rest keep the order in which the service
    // offered them.
    EXPECT_EQ(linkTexts(), (QStringList{"Text message to +*******89", "Backup code"}));
    // Escape returns to the authenticator step, choosing replaces it.
    press(Qt::Key_Escape);
    EXPECT_EQ(page().title(), "Two-step verification");
    // Escape put the focus back in the code field, so the same two Tabs lead to the link again.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    press(Qt::Key_Return);
    // The record is emptied here, so the list below holds only what the choice itself caused.
    auth_.calls.clear();
    press(Qt::Key_Return);  // the first choice has the focus
    ASSERT_TRUE(settles());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page().title(), "Check your phone");
    EXPECT_EQ(signInCalls(), QStringList{"sendCode phone_code"});
    // The depth counts the first step and the phone step. Had the choice been stacked on top
    // instead, the authenticator page and the list of methods would remain below it and the depth
    // would be 4.
    EXPECT_EQ(view_->depth(), 2);

    // The code was already sent, so this one answer goes to the attempt with the wrong code.
    auth_.stepAnswers = {refusal(AuthError::Kind::refused, "Incorrect code", "form_code_incorrect")};
    type("000000");
    press(Qt::Key_Return);
    ASSERT_TRUE(settles());
    EXPECT_EQ(view_->errorText(), "Incorrect code");
    // A refused code must leave the button usable, so that the user can try another.
    EXPECT_TRUE(page().actionButton()->isEnabled());
}

TEST_F(AuthFlowViewTest, TheServicesWordsAreShownAsTheyAreNeverAsMarkup) {
    // The text holds a bold tag, a link, a bare ampersand and an image. Interpreted as rich text
    // it would look different and could offer something to click.
    const QString text = "<b>Locked</b> <a href=\"https://evil.example\">unlock here</a> & <img src=x>";
    auth_.stepAnswers = {refusal(AuthError::Kind::refused, text)};
    open();
    signInWithKeys();
    ASSERT_TRUE(settles());
    EXPECT_EQ(view_->errorText(), text);
    // The label is found by its object name, so renaming it in the page breaks this test.
    auto* label = page().findChild<QLabel*>("authError");
    ASSERT_NE(label, nullptr);
    // By default a QLabel guesses the format from its text and would render these tags. The plain
    // format has to be set explicitly to show them literally.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(label->openExternalLinks());
}

TEST_F(AuthFlowViewTest, SignUpVerifiesTheAddressWithTheCodeAndShowsTheServicesRefusals) {
    open(AuthMode::signUp);
    EXPECT_EQ(page().title(), "Create your account");
    // The sign-up page has no links, so the e-mail code and the forgotten password are offered
    // only when signing in.
    EXPECT_TRUE(page().links().isEmpty());
    signInWithKeys("new@example.com");
    ASSERT_TRUE(settles());
    EXPECT_EQ(page().title(), "Verify your email address");
    // The subtitle shows the address in full, as the user typed it, unlike the masked destinations
    // that come with a sign-in factor.
    EXPECT_EQ(page().subtitle(), "Enter the code we sent to new@example.com.");
    EXPECT_EQ(signInCalls(), QStringList{"signUp new@example.com"});
    // The refusal is set after the sign-up itself has gone through, so it answers only the attempt
    // with the code.
    auth_.signUpAnswer = platform::Unexpected(AuthError(AuthError::Kind::refused, "Incorrect code."));
    type("000000");
    press(Qt::Key_Return);
    ASSERT_TRUE(settles());
    EXPECT_EQ(view_->errorText(), "Incorrect code.");
}

TEST_F(AuthFlowViewTest, SocialProvidersOpenTheBrowserAndTheWaitCanBeCancelledWithEscapeOrItsButton) {
    // The providers must be set before the view opens, because it fetches them then. The buttons
    // appear once that answer has arrived, hence the wait after open.
    auth_.environmentAnswer =
        velmo::auth::AuthEnvironment{{{"oauth_google", "Google"}, {"oauth_github", "GitHub"}}};
    auth_.stepAnswer = step(SignInStep::Kind::complete);
    // The provider's answer is held back for 300 ms, which leaves time to see the waiting page and
    // press Escape before it comes.
    auth_.providerAnswerDelay = std::chrono::milliseconds(300);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_->socialButtons().size() == 2; }, 2000));
    EXPECT_EQ(view_->socialButtons().at(0)->text(), "Continue with Google");
    EXPECT_EQ(view_->socialButtons().at(1)->text(), "Continue with GitHub");
    EXPECT_TRUE(view_->socialButtons().at(0)->isVisible());
    // The focus still starts in the address field; the buttons come before it.
    EXPECT_EQ(QApplication::focusWidget(), view_->emailField());

    QTest::mouseClick(view_->socialButtons().at(0), Qt::LeftButton);
    // There is no wait before this check: the waiting page has to appear with the click itself,
    // while the answer is still outstanding.
    EXPECT_EQ(page().title(), "Continue in your browser");
    EXPECT_EQ(page().subtitle(),
              "Sign in with Google in the browser window that opened, then come back here.");
    EXPECT_EQ(signInCalls(), QStringList{"signInWithProvider oauth_google"});
    press(Qt::Key_Escape);
    EXPECT_EQ(page().title(), "Sign in or create an account");
    // Leaving the page is not enough. The client must also be told to give up the provider
    // sign-in, and exactly once.
    EXPECT_EQ(signInCalls(), (QStringList{"signInWithProvider oauth_google", "cancelProviderSignIn"}));
    QTest::qWait(400);  // the provider's late answer goes nowhere
    EXPECT_EQ(page().title(), "Sign in or create an account");

    auth_.stepAnswer = step(SignInStep::Kind::secondFactor, {kTotp});
    QTest::mouseClick(view_->socialButtons().at(1), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page().title() == "Two-step verification"; }, 2000));
    // The second factor takes the place of the waiting page, so going back from it leads to the
    // first step and not to a wait that is already over.
    EXPECT_EQ(view_->depth(), 2);
}

TEST_F(AuthFlowViewTest, ScreenshotsOfEveryStepInBothSchemes) {
    struct Shot {
        const char* name;
        QList<StepAnswer> answers;
        QString link;  // chosen after the answer; empty for none
    };
    // A row without answers shows the first step as it opens. The others sign in first, and the
    // row with a link also follows it, because the list of methods is reached only from a second
    // factor.
    const Shot shots[] = {
        {"auth-first-step", {}, {}},
        {"auth-second-factor", {step(SignInStep::Kind::secondFactor, {kTotp, kPhoneCode, kBackupCode})}, {}},
        {"auth-choose-factor",
         {step(SignInStep::Kind::secondFactor, {kTotp, kPhoneCode, kEmailCode, kBackupCode})},
         "Use another method"},
        {"auth-client-trust", {step(SignInStep::Kind::clientTrust, {kEmailCode})}, {}},
        {"auth-new-password", {step(SignInStep::Kind::newPassword)}, {}},
        {"auth-refused",
         {refusal(AuthError::Kind::refused, "Password is incorrect. Try again, or use another method.")},
         {}},
    };
    auth_.environmentAnswer =
        velmo::auth::AuthEnvironment{{{"oauth_google", "Google"}, {"oauth_github", "GitHub"}}};
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        // Each shot gets a fresh screen. The flow belongs to that screen, so this pointer is valid
        // only until the next openScreen.
        AuthFlowView* flow = openScreen().flow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return flow->socialButtons().size() == 2; }, 2000));
        if (!shot.answers.isEmpty()) {
            auth_.stepAnswers = {shot.answers.begin(), shot.answers.end()};
            signInWithKeys();
            // The wait goes through the flow because settles reads view_, which openScreen has
            // cleared.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !flow->currentPage()->isBusy(); }, 2000));
        }
        if (!shot.link.isEmpty()) {
            for (AuthLinkButton* link : flow->currentPage()->links()) {
                if (link->text() == shot.link) {
                    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
                }
            }
        }
        const auto [light, dark] = writeScreenshots(*screen_, shot.name);
        // The card is drawn on the surface colour of each scheme, beside it the background shows.
        const QPoint inside = flow->mapTo(screen_.get(), QPoint(12, flow->height() / 2));
        // The point is 12 pixels in from the card's left edge at half its height, converted to the
        // screen's coordinates. There it meets the card's surface, while (4, 4) lies outside the
        // card.
        EXPECT_TRUE(colorsClose(light.pixelColor(inside), StudioPalette::surface.light));
        EXPECT_TRUE(colorsClose(dark.pixelColor(inside), StudioPalette::surface.dark));
        EXPECT_TRUE(colorsClose(dark.pixelColor(4, 4), StudioPalette::background.dark));
    }
    // The wait for the browser lasts until the provider answers; the screenshots are taken within it.
    AuthFlowView* flow = openScreen().flow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow->socialButtons().size() == 2; }, 2000));
    // The delay has to outlast the screenshots of both schemes. A machine that needs longer than
    // 800 ms for them would find the wait already over.
    auth_.providerAnswerDelay = std::chrono::milliseconds(800);
    auth_.stepAnswer = step(SignInStep::Kind::complete);
    QTest::mouseClick(flow->socialButtons().at(0), Qt::LeftButton);
    ASSERT_EQ(flow->currentPage()->title(), "Continue in your browser");
    writeScreenshots(*screen_, "auth-waiting-for-browser");
    // The title is checked again after the screenshots, which shows that the page was still
    // waiting while they were taken.
    EXPECT_EQ(flow->currentPage()->title(), "Continue in your browser");
    // The browser came back: the wait ends where it began.
    EXPECT_TRUE(QTest::qWaitFor([&] { return flow->depth() == 1; }, 2000));
}

TEST_F(AuthFlowViewTest, TheGatesNoticeIsACardThatAnswersReturnAndTabAndShowsItsMessageAsPlainText) {
    // This test needs neither the flow nor the client's answers, so view_ stays null. The notice
    // lives on the stack and is gone before TearDown runs.
    GateNoticeView notice("Couldn't restore your session", "Try again", "Sign out");
    notice.setMessage("The sign-in service answered <b>503</b>.");
    notice.resize(kGateContentSize);
    QSignalSpy primary(&notice, &GateNoticeView::primaryPressed);
    QSignalSpy secondary(&notice, &GateNoticeView::secondaryPressed);
    showWindow(notice);
    QApplication::setActiveWindow(&notice);
    // The first button has the focus from the start, so Return works without a Tab before it.
    EXPECT_EQ(QApplication::focusWidget(), notice.primaryButton());
    press(Qt::Key_Return);
    EXPECT_EQ(primary.count(), 1);
    // The point lies 2 pixels inside the button's left edge, at half its height, where the focus
    // ring is drawn. The colour is taken before Tab moves the focus, so the change can be seen
    // afterwards.
    const QPoint edge(2, notice.secondaryButton()->height() / 2);
    const QColor unfocused = grabImage(*notice.secondaryButton()).pixelColor(edge);
    press(Qt::Key_Tab);
    // The button Tab reached is ringed in the accent, so the keyboard's target shows.
    EXPECT_NE(grabImage(*notice.secondaryButton()).pixelColor(edge), unfocused);
    press(Qt::Key_Return);
    EXPECT_EQ(secondary.count(), 1);
    EXPECT_EQ(notice.messageLabel()->textFormat(), Qt::PlainText);

    const auto [light, dark] = writeScreenshots(notice, "gate-notice");
    // Eight pixels to the left of the title's corner is still inside the card but clear of the
    // text, so the pixel shows the card's surface.
    const QPoint inside = notice.titleLabel()->mapTo(&notice, QPoint(-8, 0));
    EXPECT_TRUE(colorsClose(light.pixelColor(inside), StudioPalette::surface.light));
    EXPECT_TRUE(colorsClose(dark.pixelColor(inside), StudioPalette::surface.dark));
    EXPECT_TRUE(colorsClose(light.pixelColor(4, 4), StudioPalette::background.light));
}

TEST_F(AuthFlowViewTest, AfterARefusalTheFieldItIsAboutKeepsTheFocusWithItsTextSelected) {
    const StepAnswer wrongPassword =
        refusal(AuthError::Kind::refused, "Password is incorrect. Try again, or use another method.",
                "form_password_incorrect");
    struct Case {
        const char* what;
        bool clickContinue;
    };
    for (const Case& item :
         {Case{"Return in the password field", false}, Case{"a click on Continue", true}}) {
        SCOPED_TRACE(item.what);
        auth_.calls.clear();
        auth_.passwords.clear();
        // The first attempt is refused and the second succeeds, so the loop can follow the user
        // from the wrong password to the corrected one.
        auth_.stepAnswers = {wrongPassword, step(SignInStep::Kind::complete)};
        // Long enough to see where the focus is while the step runs.
        auth_.stepDelay = std::chrono::milliseconds(150);
        open();
        type("ada@example.com");
        press(Qt::Key_Tab);
        type("wrong horse");
        if (item.clickContinue) {
            // The click takes the user out of the password field, whereas Return leaves them in
            // it. Both ways must end with the same focus and selection.
            QTest::mouseClick(view_->continueButton(), Qt::LeftButton);
        } else {
            press(Qt::Key_Return);
        }
        ASSERT_TRUE(page().isBusy());
        // While the step runs the focus never lands in another field.
        EXPECT_NE(QApplication::focusWidget(), view_->emailField());
        ASSERT_TRUE(settles());
        EXPECT_EQ(view_->errorText(), "Password is incorrect. Try again, or use another method.");
        // The refusal carries "form_password_incorrect", which ties it to the password, so the
        // focus goes to that field even after a click on Continue.
        EXPECT_EQ(QApplication::focusWidget(), view_->passwordField());
        EXPECT_EQ(view_->passwordField()->selectedText(), "wrong horse");

        // What the user types next replaces the wrong password, and the address stays as it was.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        type("correct horse");
        press(Qt::Key_Return);
        ASSERT_TRUE(settles());
        EXPECT_EQ(view_->emailField()->text(), "ada@example.com");
        // The two entries prove that the new text replaced the old. Had it been appended, the
        // second would read "wrong horsecorrect horse".
        EXPECT_EQ(auth_.passwords, (QStringList{"wrong horse", "correct horse"}));
        EXPECT_EQ(signInCalls(),
                  (QStringList{"signInWithPassword ada@example.com", "signInWithPassword ada@example.com"}));
    }
    // The delay would otherwise slow the remaining parts, which do not look at the focus during a
    // step.
    auth_.stepDelay = std::chrono::milliseconds(0);

    // A refusal about no one field gives the focus back to the action that was pressed.
    auth_.stepAnswers = {refusal(AuthError::Kind::unavailable, "The sign-in service is busy.")};
    open();
    type("ada@example.com");
    press(Qt::Key_Tab);
    type("correct horse");
    QTest::mouseClick(view_->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(settles());
    EXPECT_EQ(view_->errorText(), "The sign-in service is busy.");
    // This refusal has no code that points to a field, so the focus returns to the button that was
    // clicked, and the user can simply press it again.
    EXPECT_EQ(QApplication::focusWidget(), view_->continueButton());

    // A wrong code keeps the code field, its code selected.
    auth_.stepAnswers = {step(SignInStep::Kind::secondFactor, {kTotp}),
                         refusal(AuthError::Kind::refused, "Incorrect code", "form_code_incorrect")};
    open();
    signInWithKeys();
    ASSERT_TRUE(settles());
    ASSERT_EQ(page().title(), "Two-step verification");
    type("000000");
    // The button is clicked on purpose, so the focus has to travel back to the code field and
    // cannot merely have stayed there.
    QTest::mouseClick(page().actionButton(), Qt::LeftButton);
    ASSERT_TRUE(settles());
    EXPECT_EQ(QApplication::focusWidget(), page().fields().value(0));
    EXPECT_EQ(page().fields().value(0)->selectedText(), "000000");
}

// Each row types an identifier and a password, and the row's answer doubles as the expectation: a
// row without one must send nothing. This guards against a password typed into the address field
// reaching the service or being signed up as an address.
TEST_F(AuthFlowViewTest, OnlyAWellFormedAddressIsEverSignedUpAndTextThatIsNoIdentifierIsNeverSent) {
    const StepAnswer unknown =
        refusal(AuthError::Kind::refused, "Couldn't find your account.", "form_identifier_not_found");
    const StepAnswer wrongPassword =
        refusal(AuthError::Kind::refused, "Password is incorrect.", "form_password_incorrect");
    velmo::auth::AuthEnvironment usernames;
    usernames.usernameSignIn = true;
    struct Case {
        const char* what;
        QString identifier;
        bool usernameSignIn;
        std::optional<StepAnswer> answer;  // none: nothing may be sent
        QString title;
        QString error;
        bool signsUp;
    };
    const QString first = "Sign in or create an account";
    const QString invalid = "That email address is not valid.";
    // The setting for usernames changes what counts as an identifier. "hunter2" is stopped in the
    // card without it and sent with it, but even when the service does not know it, no sign-up
    // follows. An address with a password run on to it contains an @ and is refused under both
    // settings, so it does not pass as a username.
    const Case cases[] = {
        {"a valid address the service does not know", "ada@example.com", false, unknown,
         "Verify your email address", "", true},
        {"a valid address and a wrong password", "ada@example.com", false, wrongPassword, first,
         "Password is incorrect.", false},
        {"a valid address that signs in", "ada@example.com", false, step(SignInStep::Kind::complete), first,
         "", false},
        {"a password alone", "hunter2", false, std::nullopt, first, invalid, false},
        {"a password alone where usernames sign in, unknown", "hunter2", true, unknown, first,
         "Couldn't find your account.", false},
        {"a password alone where usernames sign in, known", "hunter2", true, wrongPassword, first,
         "Password is incorrect.", false},
        {"an address with a password appended", "ada@example.comhunter2", false, std::nullopt, first, invalid,
         false},
        {"an address with a password appended where usernames sign in", "ada@example.comhunter2", true,
         std::nullopt, first, invalid, false},
        {"an address, a blank and a password", "ada@example.com correct horse", false, std::nullopt, first,
         invalid, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        auth_.calls.clear();
        // The environment is set before open, since the view fetches it then and the check of the
        // identifier depends on it.
        auth_.environmentAnswer = item.usernameSignIn ? usernames : velmo::auth::AuthEnvironment{};
        auth_.stepAnswers.clear();
        if (item.answer) {
            auth_.stepAnswers.push_back(*item.answer);
        }
        open();
        // The first page has to be ready before typing starts, or the identifier could be typed
        // before the page can take it.
        ASSERT_TRUE(settles());
        signInWithKeys(item.identifier, "hunter2");
        ASSERT_TRUE(settles());
        EXPECT_EQ(page().title(), item.title);
        EXPECT_EQ(view_->errorText(), item.error);
        // Both sides are booleans, so this fails when a sign-up is missing as well as when one is
        // made that should not be.
        EXPECT_EQ(signInCalls().contains("signUp " + item.identifier), item.signsUp);
        EXPECT_EQ(signInCalls().isEmpty(), !item.answer.has_value());
        if (item.error == invalid) {
            // Text refused by the card itself is handled like a service's refusal about a field:
            // the address field gets the focus with its whole text selected, so typing replaces
            // it.
            EXPECT_EQ(QApplication::focusWidget(), view_->emailField());
            EXPECT_EQ(view_->emailField()->selectedText(), item.identifier);
            // Only one row with this error has "hunter2" as its identifier, so the screenshots are
            // written once and not overwritten.
            if (item.identifier == "hunter2") {
                writeScreenshots(*view_, "auth-address-not-valid");
            }
        }
    }
    // Creating an account takes a well-formed address too.
    auth_.calls.clear();
    open(AuthMode::signUp);
    signInWithKeys("ada@example.comhunter2", "hunter2");
    ASSERT_TRUE(settles());
    EXPECT_EQ(view_->errorText(), invalid);
    // The sign-up page applies the same check and sends nothing, not even the signUp call.
    EXPECT_TRUE(signInCalls().isEmpty());
}

// The test follows one sign-up through its whole course: the first call, the details the service
// still misses, the phone code and the end. Two incomplete attempts in between check that the page
// holds the details back until everything is filled in and accepted.
TEST_F(AuthFlowViewTest, TheDetailsASignUpStillNeedsAreAskedForCheckedAndSentBeforeThePhoneIsVerified) {
    using velmo::auth::SignUpField;
    using velmo::auth::SignUpStep;
    velmo::auth::AuthEnvironment environment;
    // The two addresses are what the links beside the terms box are made from, so they must be in
    // the environment before the view opens.
    environment.termsURL = QUrl("https://example.com/terms");
    environment.privacyPolicyURL = QUrl("https://example.com/privacy");
    auth_.environmentAnswer = environment;
    // The answers are used in order by signUp, updateSignUp and attemptSignUpCode. Five details
    // are missing, but only four become text fields, because accepting the terms is a check box.
    auth_.signUpAnswers = {
        SignUpStep{SignUpStep::Kind::missingFields,
                   {SignUpField::username, SignUpField::firstName, SignUpField::lastName,
                    SignUpField::phoneNumber, SignUpField::legalAccepted},
                   {}},
        SignUpStep{SignUpStep::Kind::phoneCode, {}, "+15555550100"},
        SignUpStep{SignUpStep::Kind::complete, {}, {}},
    };
    open(AuthMode::signUp);
    ASSERT_TRUE(settles());
    signInWithKeys("new@example.com");
    ASSERT_TRUE(settles());
    ASSERT_EQ(page().title(), "Complete your account");
    QStringList names;
    for (QLineEdit* field : page().fields()) {
        names << field->placeholderText();
    }
    EXPECT_EQ(names, (QStringList{"Username", "First name", "Last name", "Phone number"}));
    EXPECT_EQ(QApplication::focusWidget(), page().fields().value(0));
    type("ada");
    press(Qt::Key_Tab);
    type("Ada");
    // Return is pressed with the last name and the phone number still empty, so the first of the
    // two, at index 2, must get the focus.
    press(Qt::Key_Return);
    // Nothing goes out while a field is empty or the terms are not accepted; the focus goes to what is
    // missing.
    ASSERT_TRUE(settles());
    EXPECT_EQ(view_->errorText(), "Fill in every field to create your account.");
    EXPECT_EQ(QApplication::focusWidget(), page().fields().value(2));
    type("Lovelace");
    press(Qt::Key_Tab);
    type("+15555550100");
    press(Qt::Key_Return);
    // All four fields are filled now, so the next thing to be missed is the acceptance. There is
    // no wait here, because the page answers this without a call.
    EXPECT_EQ(view_->errorText(), "Accept the terms to create your account.");
    // The check box exists only on the details page, so the general page is cast to it first, and
    // both pointers are checked before use.
    auto* details = qobject_cast<SignUpDetailsPage*>(&page());
    ASSERT_NE(details, nullptr);
    ASSERT_NE(details->legalCheckBox(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(details->legalCheckBox()));
    // Neither of the two incomplete attempts may have reached the client, so the record still
    // holds just the first sign-up.
    EXPECT_EQ(signInCalls(), QStringList{"signUp new@example.com"});
    // The terms' links come after the box, in Tab's order.
    press(Qt::Key_Space);
    press(Qt::Key_Tab);
    EXPECT_EQ(qobject_cast<AuthLinkButton*>(QApplication::focusWidget())->text(), "Terms of Service");
    press(Qt::Key_Tab);
    EXPECT_EQ(qobject_cast<AuthLinkButton*>(QApplication::focusWidget())->text(), "Privacy Policy");
    QTest::mouseClick(page().actionButton(), Qt::LeftButton);
    ASSERT_TRUE(settles());
    // Index 0 is the sign-up, so this is the first update. All five details go out in one call,
    // and value() yields an empty string and a readable failure if that call is missing.
    EXPECT_EQ(signInCalls().value(1),
              "updateSignUp username=ada first_name=Ada last_name=Lovelace phone_number=+15555550100 "
              "legal_accepted=true");
    ASSERT_EQ(page().title(), "Verify your phone number");
    EXPECT_EQ(page().subtitle(), "Enter the code we sent to +15555550100.");
    type("424242");
    press(Qt::Key_Return);
    ASSERT_TRUE(settles());
    EXPECT_EQ(signInCalls().value(2), "attemptSignUpCode 424242");
}

TEST_F(AuthFlowViewTest, ASocialSignUpThatNeedsAUsernameContinuesInTheSameCard) {
    velmo::auth::AuthEnvironment environment;
    environment.socialProviders = {velmo::auth::SocialProvider{"oauth_github", "GitHub"}};
    auth_.environmentAnswer = environment;
    // A provider can answer a sign-in with a sign-up that is not finished. The step's kind says
    // so, and its signUp member carries what is still missing, here only a username.
    SignInStep continued{SignInStep::Kind::signUp, {}, std::nullopt};
    continued.signUp = velmo::auth::SignUpStep{
        velmo::auth::SignUpStep::Kind::missingFields, {velmo::auth::SignUpField::username}, {}};
    auth_.stepAnswer = continued;
    // The refusal names "username" as its field, and the second answer lets the corrected name
    // through.
    auth_.signUpAnswers = {platform::Unexpected(AuthError(AuthError::Kind::refused,
                                                          "That username is taken. Please try another.",
                                                          "form_identifier_exists", "username")),
                           velmo::auth::SignUpStep{}};
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_->socialButtons().size() == 1; }, 2000));
    QTest::mouseClick(view_->socialButtons().first(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page().title() == "Complete your account"; }, 2000));
    // The details page has replaced the waiting page, so only the first step lies beneath it.
    EXPECT_EQ(view_->depth(), 2);
    // The offscreen platform lets the window go inactive while the browser's answer is awaited; the window
    // system gives it back when the user returns to it, with the focus where the card put it.
    QApplication::setActiveWindow(view_.get());
    EXPECT_EQ(QApplication::focusWidget(), page().fields().value(0));
    type("ada");
    press(Qt::Key_Return);
    ASSERT_TRUE(settles());
    EXPECT_EQ(view_->errorText(), "That username is taken. Please try another.");
    // The new name is typed straight after the refusal, with nothing cleared by hand. The last
    // expected call holds only "ada_lovelace", so the refused name must have been selected and
    // replaced.
    type("ada_lovelace");
    press(Qt::Key_Return);
    ASSERT_TRUE(settles());
    // The details are sent as updates of the sign-up the provider began, and no separate signUp
    // call appears between them.
    EXPECT_EQ(signInCalls(), (QStringList{"signInWithProvider oauth_github", "updateSignUp username=ada",
                                          "updateSignUp username=ada_lovelace"}));
}

}  // namespace
}  // namespace velmo::views::auth::test
