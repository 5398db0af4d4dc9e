// The account menu: identity and diagnostics texts, copying them, signing out and resetting the local session
// with their failures, and a menu that goes while its call is in flight.

#include "support/ScriptedAuthClient.h"
#include "support/screens/ScreenTestSupport.h"

#include "entry/AccountDiagnostics.h"
#include "entry/AccountMenuButton.h"
#include "entry/StartupConfiguration.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace velmo::entry::test {
namespace {

using namespace velmo::test::screens;
using auth::AuthError;
using auth::AuthSession;
using auth::AuthUser;

// These tests drive the account menu through real clicks against a scripted authentication client,
// after checking the pure text functions on their own with a table. The fixture writes a settings
// file, names it in an environment variable, signs a user in and only then builds the menu. Each
// menu test scripts an answer or a delay, chooses an item, answers the box if there is one, waits
// until the menu is idle, and then compares the menu's status with the calls the client recorded.
const QUrl kGateway("https://gateway.example/v1");

// Checks the identity and diagnostics texts without a menu or a client. The identity falls back
// from address to user id to "Signed in", while the diagnostics show a dash for each missing
// value.
TEST(AccountDiagnostics, FiveLinesWithDashesForWhatIsMissingAndTheKeyCutAfterFourteenCharacters) {
    struct Case {
        const char* what;
        std::optional<AuthUser> user;
        std::optional<AuthSession> session;
        QString key;
        QString identity;
        QString text;
    };
    // The cut keeps fourteen characters and adds the ellipsis: "pk_test_abcdefghijkl" becomes
    // "pk_test_abcdef…", eight characters of prefix and six more. The twelve characters of
    // "pk_live_1234" all stay, yet the ellipsis still follows. In the flag case twelve letters,
    // the flag as the thirteenth and "x" as the fourteenth remain; counting UTF-16 units would
    // split the flag, which takes four of them.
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
        SCOPED_TRACE(item.what);
        EXPECT_EQ(accountIdentityText(item.user), item.identity);
        const QString text = diagnosticsText(item.user, item.session, kGateway, item.key);
        EXPECT_EQ(text, item.text);
        // A trailing newline would make this six, since split keeps the empty part after it.
        EXPECT_EQ(text.split('\n').size(), 5);
    }
}

class AccountMenuTest : public ScreenTest {
protected:
    // The settings file is complete and closed before the variable names it, and both happen
    // before the menu is built, so the menu finds whole settings whenever it reads them. The
    // sign-in also comes first, so the menu starts with a user to show.
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(settings_.isValid());
        QFile file(settings_.filePath("Info.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            R"({"ClerkPublishableKey":"pk_test_0123456789abcdef","CFBundleIdentifier":"com.korvandel.test",)"
            R"("GenerationAPIBaseURL":"https://gateway.example/v1"})");
        file.close();
        qputenv("VELMO_INFO_JSON", file.fileName().toUtf8());
        auth_.signInAs("user_7", "ada@example.com", "sess_3");
        menu_ = std::make_unique<AccountMenuButton>(&auth_);
        showWindow(*menu_);
    }
    // The menu goes first, while its client and the variable still exist. Unsetting the variable
    // keeps this test's temporary path from reaching later tests in the same process.
    void TearDown() override {
        menu_.reset();
        qunsetenv("VELMO_INFO_JSON");
        ScreenTest::TearDown();
    }
    // Chooses a menu item the way a user does: opens the menu with a click and clicks the item.
    void choose(const QString& item) {
        // The timer is queued before the click because the click may not return while the menu is
        // open; the choice then runs from the event loop. An ASSERT that fails in here leaves only
        // this lambda, not the test.
        QTimer::singleShot(0, [this, item] {
            QMenu* menu = menu_->accountMenu();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
            for (QAction* action : menu->actions()) {
                if (action->text() == item) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                    return;
                }
            }
            // Closing the menu after a missing item keeps a click that waits on the open menu from
            // hanging the test.
            ADD_FAILURE() << "no item " << item.toStdString();
            menu->close();
        });
        QTest::mouseClick(menu_.get(), Qt::LeftButton, {}, menu_->rect().center());
    }
    static void press(QMessageBox* box, const QString& text) {
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) {
            // Button texts can carry "&" as a mnemonic marker, so it is removed before comparing:
            // "&Reset" matches "Reset".
            if (button->text().remove('&') == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    // Runs the event loop until the menu's call has ended, and returns false after two seconds, so
    // callers assert on the result.
    bool waitUntilIdle() {
        return QTest::qWaitFor([&] { return !menu_->isWorking(); }, 2000);
    }

    QTemporaryDir settings_;
    auth::fake::ScriptedAuthClient auth_;
    // Declared after the client it points to, so it is destroyed before it even if TearDown does
    // not run.
    std::unique_ptr<AccountMenuButton> menu_;
};

TEST_F(AccountMenuTest, TheSectionTitleAndTooltipNameTheUserAndFollowTheClient) {
    EXPECT_EQ(menu_->toolTip(), "ada@example.com");
    EXPECT_EQ(menu_->accountMenu()->actions().at(0)->text(), "ada@example.com");
    EXPECT_EQ(menu_->accessibleName(), "Account settings");
    // A user without an address: tooltip and title must change to the id on the menu that already
    // exists.
    auth_.setState(true, AuthUser{"user_8", std::nullopt}, std::nullopt);
    EXPECT_EQ(menu_->toolTip(), "user_8");
    QStringList items;
    for (QAction* action : menu_->accountMenu()->actions()) {
        // A section title is itself a separator that has text, so only a separator without text is
        // written as a dash.
        items << (action->isSeparator() && action->text().isEmpty() ? "—" : action->text());
    }
    EXPECT_EQ(items, (QStringList{"user_8", "Copy diagnostics", "Sign out", "—", "Reset local session…"}));
}

TEST_F(AccountMenuTest, CopyDiagnosticsReplacesTheClipboardAndSaysSoInTheAccountAlert) {
    // Text put there beforehand shows that the copy replaces what the clipboard held.
    QApplication::clipboard()->setText("something the user copied before");
    choose("Copy diagnostics");
    EXPECT_EQ(QApplication::clipboard()->text(),
              "user: user_7\nemail: ada@example.com\nsession: sess_3\ngateway: https://gateway.example/v1\n"
              "clerk key: pk_test_012345…");
    ASSERT_NE(menu_->statusAlert(), nullptr);
    EXPECT_EQ(menu_->statusAlert()->windowTitle(), "Account");
    EXPECT_EQ(menu_->status(), "Diagnostics copied to the clipboard.");
    press(menu_->statusAlert(), "OK");
    // The alert goes through the event loop, so its end is waited for; the status empties with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu_->statusAlert() == nullptr; }, 1000));
    EXPECT_EQ(menu_->status(), "");
}

TEST_F(AccountMenuTest, SignOutEndsTheCurrentSessionAndAFailureExplainsItselfAndReenablesTheMenu) {
    // The delay holds the call open for 100 ms; without it the sign-out could finish before the
    // disabled menu is observed.
    auth_.accountCallDelay = std::chrono::milliseconds(100);
    choose("Sign out");
    EXPECT_FALSE(menu_->isEnabled());
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(auth_.signOutCalls, 1);
    EXPECT_EQ(auth_.lastSignOutSessionId, std::optional<QString>("sess_3"));
    EXPECT_EQ(menu_->statusAlert(), nullptr);

    // The second sign-out fails. The client's message is placed inside the menu's own sentence,
    // and the menu must be usable again for the reset it suggests.
    auth_.signOutAnswer =
        platform::Unexpected(AuthError(AuthError::Kind::unreachable, "The network is down."));
    choose("Sign out");
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(menu_->isEnabled());
    EXPECT_EQ(
        menu_->status(),
        "Sign out failed: The network is down.\n\nThe session may already be invalid on the server. Use "
        "“Reset local session…” to clear it from this Mac.");
}

TEST_F(AccountMenuTest, ResetAsksFirstCancelChangesNothingAndResetStartsTheClientOverWithTheStartupOptions) {
    choose("Reset local session…");
    ASSERT_NE(menu_->resetConfirmation(), nullptr);
    EXPECT_EQ(menu_->resetConfirmation()->windowTitle(), "Reset local session?");
    press(menu_->resetConfirmation(), "Cancel");
    // Gives a reset started in spite of Cancel time to reach the client before the count is
    // checked.
    QTest::qWait(20);
    EXPECT_EQ(auth_.reconfigureCalls, 0);
    EXPECT_TRUE(menu_->isEnabled());

    choose("Reset local session…");
    press(menu_->resetConfirmation(), "Reset");
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(auth_.reconfigureCalls, 1);
    EXPECT_EQ(auth_.configuredKey, "pk_test_0123456789abcdef");
    EXPECT_EQ(auth_.configuredOptions, authenticationOptions("com.korvandel.test"));
    // Credentials are removed separately only when the reset fails, so a successful one leaves
    // this count at zero.
    EXPECT_EQ(auth_.removeCredentialCalls, 0);
    EXPECT_EQ(menu_->statusAlert(), nullptr);
}

TEST_F(AccountMenuTest, AFailedResetRemovesTheStoredCredentialsBeforeSayingSo) {
    // The error's text ends in a full stop of its own, which is why the status below reads "(No
    // answer.).".
    auth_.reconfigureAnswer = platform::Unexpected(AuthError(AuthError::Kind::timedOut, "No answer."));
    choose("Reset local session…");
    press(menu_->resetConfirmation(), "Reset");
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(auth_.removeCredentialCalls, 1);
    EXPECT_TRUE(menu_->isEnabled());
    EXPECT_EQ(menu_->status(),
              "Couldn't reset the session in place (No answer.). Stored credentials were cleared — "
              "quit and reopen Korvandel to finish signing out.");
}

TEST_F(AccountMenuTest, AMenuRemovedWhileItsSignOutRunsIsLeftAlone) {
    auth_.signOutAnswer = platform::Unexpected(AuthError(AuthError::Kind::unreachable, "late"));
    // The delay keeps the sign-out running when the menu is deleted; the 200 ms wait below
    // outlasts it, so the failure arrives with no menu left.
    auth_.accountCallDelay = std::chrono::milliseconds(100);
    choose("Sign out");
    ASSERT_TRUE(menu_->isWorking());
    EXPECT_FALSE(menu_->isEnabled());
    menu_.reset();
    QTest::qWait(200);  // the late failure must not reach the deleted menu
    EXPECT_EQ(auth_.signOutCalls, 1);
}

}  // namespace
}  // namespace velmo::entry::test
