// The account menu: identity and diagnostics texts, copying them, signing out and resetting the local session
// with their failures, and a menu that goes while its call is in flight.

#include "auth/AuthTestSupport.h"
#include "support/ScriptedAuthClient.h"
#include "support/screens/ScreenTestSupport.h"

#include "views/account/AccountDiagnostics.h"
#include "views/account/AccountMenuButton.h"
#include "views/account/AccountSettings.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioPalette.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QTest>

namespace velmo::views::account::test {
namespace {

using namespace velmo::test::screens;
using velmo::auth::AuthError;
using velmo::auth::AuthSession;
using velmo::auth::AuthUser;

// The gateway address is shared by the plain text checks and the fixture: the table test passes it
// to diagnosticsText directly, and startSettings puts it into the settings the button is built
// with. The first test calls the two text functions without a widget, while the others drive a
// shown button with clicks and keys and read the result back from the clipboard, the alerts and
// the scripted client's counters.
const QUrl kGateway("https://gateway.example/v1");

// The identity text falls back in steps: the e-mail address, then the user id, then "Signed in".
// In the diagnostics each missing value becomes a dash on its own line, so a line is never
// dropped.
TEST(AccountDiagnostics, FiveLinesWithDashesForWhatIsMissingAndTheKeyCutAfterFourteenCharacters) {
    struct Case {
        const char* what;
        std::optional<AuthUser> user;
        std::optional<AuthSession> session;
        QString key;
        QString identity;
        QString text;
    };
    // The keys probe the cut from each side. The 20 characters of the first are cut to
    // "pk_test_abcdef", the 12 of the second are kept whole and the 14 of the third fit exactly,
    // yet all end in the ellipsis. In the last the flag is the 13th character and "x" the 14th.
    // The flag takes four UTF-16 units in a QString, so a cut by units would split it.
    const Case cases[] = {
        {"nobody signed in", std::nullopt, std::nullopt, "pk_test_abcdefghijkl", "Signed in",
         "user: —\nemail: —\nsession: —\ngateway: https://gateway.example/v1\nclerk key: pk_test_abcdef…"},
        {"a user without an address", AuthUser{"user_1", std::nullopt}, AuthSession{"sess_9"}, "pk_live_1234",
         "user_1",
         "user: user_1\nemail: —\nsession: sess_9\ngateway: https://gateway.example/v1\nclerk key: "
         "pk_live_1234…"},
        {"a user with an address", AuthUser{"user_2", "ada@example.com"}, AuthSession{"sess_1"},
         "pk_test_123456", "ada@example.com",
         "user: user_2\nemail: ada@example.com\nsession: sess_1\ngateway: https://gateway.example/v1\n"
         "clerk key: pk_test_123456…"},
        // Characters as the user sees them: a flag is one character of two code points.
        {"a key with a flag", std::nullopt, std::nullopt, "pk_test_abcd\U0001F1E9\U0001F1EAxyz", "Signed in",
         "user: —\nemail: —\nsession: —\ngateway: https://gateway.example/v1\n"
         "clerk key: pk_test_abcd\U0001F1E9\U0001F1EAx…"},
    };
    for (const Case& item : cases) {
        // The rows share the same EXPECT lines, so the trace is what tells which row failed.
        SCOPED_TRACE(item.what);
        EXPECT_EQ(accountIdentityText(item.user), item.identity);
        const QString text = diagnosticsText(item.user, item.session, kGateway, item.key);
        EXPECT_EQ(text, item.text);
        EXPECT_EQ(text.split('\n').size(), 5);
    }
}

// What the entry hands in: the key of a test instance, the options of a test bundle and the gateway.
AccountSettings startSettings() {
    velmo::auth::AuthOptions options;
    options.credentialServiceName = QStringLiteral("com.korvandel.test");
    options.redirectURL = QStringLiteral("com.korvandel.test://callback");
    options.callbackURLScheme = QStringLiteral("com.korvandel.test");
    // The key has 24 characters, so the diagnostics show its first 14, while the reset test
    // compares the key in full. Each call returns equal settings, which lets a test compare
    // against a fresh copy.
    return {QStringLiteral("pk_test_0123456789abcdef"), options, kGateway};
}

// The fixture shows a button for a signed-in user over a scripted client. Tests act through choose
// and press, set the client's answers beforehand, and call waitUntilIdle before they look at the
// outcome of a call.
class AccountMenuTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The user is signed in before the button is built, so its first tooltip and menu header
        // already name that user.
        auth_.signInAs("user_7", "ada@example.com", "sess_3");
        menu_ = std::make_unique<AccountMenuButton>(&auth_, startSettings());
        showWindow(*menu_);
    }
    void TearDown() override {
        // The button holds a pointer to the client, so it goes first, before the base class tears
        // down. A test that already reset the button leaves a null pointer here, and resetting
        // that does nothing.
        menu_.reset();
        ScreenTest::TearDown();
    }
    // Chooses a menu item the way a user does: opens the menu with a click and clicks the item.
    void choose(const QString& item) {
        QTest::mouseClick(menu_.get(), Qt::LeftButton, {}, menu_->rect().center());
        views::kit::StudioMenu* menu = menu_->accountMenu();
        // The item's position is read only once the menu is on screen. A failed ASSERT leaves this
        // helper but not the calling test, which runs on to its own checks.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        for (QAction* action : menu->actions()) {
            if (action->text() == item) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        // A text that matches no action is reported as a failure, and the menu is closed so that
        // it does not stay open over the rest of the test. The match is exact, including the
        // ellipsis character in "Reset local session…".
        ADD_FAILURE() << "no item " << item.toStdString();
        menu->close();
    }
    // Callers may pass the result of an accessor straight in: a null alert fails the test here
    // instead of being dereferenced. As in choose, the button is found by its exact text.
    static void press(views::kit::StudioAlert* alert, const QString& text) {
        ASSERT_NE(alert, nullptr);
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    bool waitUntilIdle() {
        // The condition is checked before any waiting, so this returns at once when no call is
        // running. It processes events for up to two seconds otherwise and returns false on a
        // timeout, which is why callers assert on it.
        return QTest::qWaitFor([&] { return !menu_->isWorking(); }, 2000);
    }

    // Members are destroyed in reverse order, so the client, declared first, outlives the button
    // that points to it.
    velmo::auth::fake::ScriptedAuthClient auth_;
    std::unique_ptr<AccountMenuButton> menu_;
};

TEST_F(AccountMenuTest, TheSectionTitleAndTooltipNameTheUserAndFollowTheClient) {
    EXPECT_EQ(menu_->toolTip(), "ada@example.com");
    EXPECT_EQ(menu_->accountMenu()->actions().at(0)->text(), "ada@example.com");
    EXPECT_EQ(menu_->accessibleName(), "Account settings");
    // The new user has no address, so the texts must fall back to the id. The checks follow
    // without a wait, so the button has to take the change over within this call.
    auth_.setState(true, AuthUser{"user_8", std::nullopt}, std::nullopt);
    EXPECT_EQ(menu_->toolTip(), "user_8");
    QStringList items;
    for (QAction* action : menu_->accountMenu()->actions()) {
        // A separator that carries text is listed by that text, and only a bare one becomes a
        // dash. This way the list shows a header and a divider differently.
        items << (action->isSeparator() && action->text().isEmpty() ? "—" : action->text());
    }
    EXPECT_EQ(items, (QStringList{"user_8", "Copy diagnostics", "Sign out", "—", "Reset local session…"}));
}

TEST_F(AccountMenuTest, CopyDiagnosticsReplacesTheClipboardAndSaysSoInTheAccountAlert) {
    // With known text on the clipboard beforehand, the comparison below can only succeed if the
    // action replaced it.
    QApplication::clipboard()->setText("something the user copied before");
    choose("Copy diagnostics");
    EXPECT_EQ(QApplication::clipboard()->text(),
              "user: user_7\nemail: ada@example.com\nsession: sess_3\ngateway: https://gateway.example/v1\n"
              "clerk key: pk_test_012345…");
    ASSERT_NE(menu_->statusAlert(), nullptr);
    EXPECT_EQ(menu_->statusAlert()->windowTitle(), "Account");
    EXPECT_EQ(menu_->status(), "Diagnostics copied to the clipboard.");
    press(menu_->statusAlert(), "OK");
    // The alert may go a little after the click, so its disappearance is waited for. The status
    // text has to be empty once it is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu_->statusAlert() == nullptr; }, 1000));
    EXPECT_EQ(menu_->status(), "");
}

TEST_F(AccountMenuTest, SignOutEndsTheCurrentSessionAndAFailureExplainsItselfAndReenablesTheMenu) {
    // The delay keeps the sign-out in flight long enough for the next check to find the button
    // disabled.
    auth_.accountCallDelay = std::chrono::milliseconds(100);
    choose("Sign out");
    EXPECT_FALSE(menu_->isEnabled());
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(auth_.signOutCalls, 1);
    EXPECT_EQ(auth_.lastSignOutSessionId, std::optional<QString>("sess_3"));
    EXPECT_EQ(menu_->statusAlert(), nullptr);

    // The first sign-out succeeded without an alert. From here the client refuses, and the status
    // must hold the error's own text followed by the hint at the local reset.
    auth_.signOutAnswer =
        platform::Unexpected(AuthError(AuthError::Kind::unreachable, "The network is down."));
    choose("Sign out");
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(menu_->isEnabled());
    EXPECT_EQ(
        menu_->status(),
        "Sign out failed: The network is down.\n\nThe session may already be invalid on the server. Use "
        "“Reset local session…” to clear it from this computer.");
}

TEST_F(AccountMenuTest, ResetAsksFirstCancelChangesNothingAndResetStartsTheClientOverWithTheStartupOptions) {
    choose("Reset local session…");
    ASSERT_NE(menu_->resetConfirmation(), nullptr);
    EXPECT_EQ(menu_->resetConfirmation()->windowTitle(), "Reset local session?");
    press(menu_->resetConfirmation(), "Cancel");
    // Handling events for a moment gives a reset started by mistake the time to reach the client
    // before its calls are counted.
    QTest::qWait(20);
    EXPECT_EQ(auth_.reconfigureCalls, 0);
    EXPECT_TRUE(menu_->isEnabled());

    choose("Reset local session…");
    press(menu_->resetConfirmation(), "Reset");
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(auth_.reconfigureCalls, 1);
    EXPECT_EQ(auth_.configuredKey, "pk_test_0123456789abcdef");
    EXPECT_EQ(auth_.configuredOptions, startSettings().authenticationOptions);
    // After a successful reset the credentials are not removed separately. That removal belongs to
    // the failed reset, which the next test covers.
    EXPECT_EQ(auth_.removeCredentialCalls, 0);
    EXPECT_EQ(menu_->statusAlert(), nullptr);
}

TEST_F(AccountMenuTest, AFailedResetRemovesTheStoredCredentialsBeforeSayingSoAndSaysWhenThatFailedToo) {
    struct Case {
        bool removed;
        QString status;
    };
    const Case cases[] = {
        {true,
         "Couldn't reset the session in place (No answer.). Stored credentials were cleared — quit and "
         "reopen "
         "Korvandel to finish signing out."},
        {false,
         "Couldn't reset the session in place (No answer.), and the stored credentials could not be cleared "
         "either — quit and reopen Korvandel, then reset again."},
    };
    // The reset fails in both rows, and only the outcome of the credential removal differs. The
    // error's text appears in parentheses in both messages.
    auth_.reconfigureAnswer = platform::Unexpected(AuthError(AuthError::Kind::timedOut, "No answer."));
    for (const Case& item : cases) {
        SCOPED_TRACE(item.removed);
        // Both rows use the same client, so the counter starts at zero each time and a 1 below
        // means this row's reset.
        auth_.removeCredentialCalls = 0;
        auth_.removeCredentialsAnswer = item.removed;
        choose("Reset local session…");
        press(menu_->resetConfirmation(), "Reset");
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_EQ(auth_.removeCredentialCalls, 1);
        EXPECT_TRUE(menu_->isEnabled());
        EXPECT_EQ(menu_->status(), item.status);
        press(menu_->statusAlert(), "OK");
    }
}

TEST_F(AccountMenuTest, TheKeyboardReachesEveryItemAndTheConfirmationAnswersEscapeAndReturn) {
    QTest::mouseClick(menu_.get(), Qt::LeftButton, {}, menu_->rect().center());
    views::kit::StudioMenu* menu = menu_->accountMenu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QStringList visited;
    // Three items can be chosen, so the fourth press of Down has to land on the first one again.
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(menu, Qt::Key_Down);
        visited << menu->activeAction()->text();
    }
    // The e-mail header and the divider are passed over; the highlight wraps to the top.
    EXPECT_EQ(visited,
              (QStringList{"Copy diagnostics", "Sign out", "Reset local session…", "Copy diagnostics"}));
    // The highlight is on "Copy diagnostics", so Up wraps to the last item, "Reset local
    // session…", and Return chooses it. The confirmation below shows that this item was the one
    // triggered.
    QTest::keyClick(menu, Qt::Key_Up);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_FALSE(menu->isOpen());
    // The QPointer turns null by itself when the alert is deleted, so the wait after Escape can
    // watch for the deletion without touching a dead object.
    QPointer<views::kit::StudioAlert> confirmation = menu_->resetConfirmation();
    ASSERT_NE(confirmation, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(confirmation));
    QTest::keyClick(confirmation, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return confirmation.isNull(); }, 1000));
    EXPECT_EQ(auth_.reconfigureCalls, 0);

    // The confirmation is opened directly this time, since the way through the menu was covered
    // above. Return has to choose Reset, which the single reconfigure call proves.
    menu_->confirmReset();
    confirmation = menu_->resetConfirmation();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(confirmation));
    QTest::keyClick(confirmation, Qt::Key_Return);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(auth_.reconfigureCalls, 1);
}

TEST_F(AccountMenuTest, TheMenuAndBothAlertsAreDrawnInTheStudiosLookInBothSchemes) {
    using platform::ColorScheme;
    views::kit::StudioMenu* menu = menu_->accountMenu();
    QList<QColor> panel;
    writePopupScreenshots(*menu_, QStringLiteral("account-menu"), [&] {
        // The callback runs once for each scheme. It clicks only if the menu is closed, because a
        // click on the button with the menu still open could close it.
        if (!menu->isOpen())
            QTest::mouseClick(menu_.get(), Qt::LeftButton, {}, menu_->rect().center());
        const QRect item = menu->actionGeometry(menu->actions().at(1));
        // The pixel lies 4 pixels in from the right end of the "Copy diagnostics" row, at half its
        // height, to catch the panel's surface and not the text.
        panel << grabImage(*menu).pixelColor(item.right() - 4, item.center().y());
        return menu;
    });
    // The open menu took the new scheme's surface; the e-mail is its header, not an item.
    ASSERT_EQ(panel.size(), 2);
    EXPECT_TRUE(colorsClose(panel.at(0), views::kit::StudioPalette::surface.resolve(ColorScheme::light)));
    EXPECT_TRUE(colorsClose(panel.at(1), views::kit::StudioPalette::surface.resolve(ColorScheme::dark)));
    EXPECT_FALSE(views::kit::isChoosable(menu->actions().at(0)));
    menu->close();

    menu_->copyDiagnostics();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu_->statusAlert()));
    writeScreenshots(*menu_->statusAlert(), QStringLiteral("account-status-alert"));
    press(menu_->statusAlert(), "OK");

    menu_->confirmReset();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu_->resetConfirmation()));
    const auto [light, dark] =
        writeScreenshots(*menu_->resetConfirmation(), QStringLiteral("account-reset-confirmation"));
    EXPECT_TRUE(colorsClose(light.pixelColor(4, 4),
                            views::kit::StudioPalette::background.resolve(ColorScheme::light)));
    EXPECT_TRUE(
        colorsClose(dark.pixelColor(4, 4), views::kit::StudioPalette::background.resolve(ColorScheme::dark)));
    press(menu_->resetConfirmation(), "Cancel");
}

TEST_F(AccountMenuTest, AMenuRemovedWhileItsSignOutRunsIsLeftAlone) {
    auth_.signOutAnswer = platform::Unexpected(AuthError(AuthError::Kind::unreachable, "late"));
    auth_.accountCallDelay = std::chrono::milliseconds(100);
    choose("Sign out");
    ASSERT_TRUE(menu_->isWorking());
    EXPECT_FALSE(menu_->isEnabled());
    // The button is destroyed while its call still runs. The wait that follows is twice the
    // client's delay, so the refusal arrives within the test.
    menu_.reset();
    QTest::qWait(200);  // the late failure must not reach the deleted menu
    EXPECT_EQ(auth_.signOutCalls, 1);
}

}  // namespace
}  // namespace velmo::views::account::test
