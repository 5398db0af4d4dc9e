// The account menu as the application's entry builds it: the settings it is handed are the ones read at
// start, whatever the settings file holds by then, and a reset that fails once the gate has taken the menu
// away is still said, in the window.

#include "auth/AuthTestSupport.h"
#include "support/ScriptedAuthClient.h"
#include "support/screens/ScreenTestSupport.h"

#include "auth/ClerkFrontendClient.h"
#include "entry/AccountConfiguration.h"
#include "entry/SignInGate.h"
#include "entry/StartupConfiguration.h"
#include "platform/InMemoryBundleSettings.h"
#include "views/account/AccountMenuButton.h"
#include "views/kit/StudioAlert.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPointer>
#include <QTest>

namespace velmo::entry::test {
namespace {

using views::account::AccountMenuButton;
using namespace velmo::test::screens;

class AccountSettingsAtStartTest : public ScreenTest {
protected:
    // The bundle settings with this publishable key, loaded as the application does at its start.
    void loadBundleSettingsWithKey(const QString& key) {
        ASSERT_TRUE(settings_.use(R"({"ClerkPublishableKey":")" + key.toUtf8() +
                                  R"(","CFBundleIdentifier":"com.korvandel.test",)"
                                  R"("GenerationAPIBaseURL":"https://gateway.example/v1"})"));
    }
    // The settings file holds `now` from here on; nothing loads it again.
    static void overwriteBundleSettingsFile(const QByteArray& now) {
        QFile file(QFile::decodeName(qgetenv("VELMO_INFO_JSON")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(now), now.size());
    }

    platform::InMemoryBundleSettings settings_;
};

TEST_F(AccountSettingsAtStartTest, DiagnosticsAndResetUseTheSettingsReadAtStartWhateverTheFileHoldsNow) {
    loadBundleSettingsWithKey("pk_test_0123456789abcdef");
    auth::fake::ScriptedAuthClient auth;
    auth.signInAs("user_7", "ada@example.com", "sess_3");
    for (const QByteArray& now :
         {QByteArray("not JSON"),
          QByteArray(R"({"ClerkPublishableKey":"sk_live_secret","CFBundleIdentifier":7,)"
                     R"("GenerationAPIBaseURL":"http://elsewhere.example"})")}) {
        SCOPED_TRACE(now.toStdString());
        overwriteBundleSettingsFile(now);

        AccountMenuButton menu(&auth, readAccountSettings());
        menu.copyDiagnostics();
        EXPECT_EQ(
            QApplication::clipboard()->text(),
            "user: user_7\nemail: ada@example.com\nsession: sess_3\ngateway: https://gateway.example/v1\n"
            "clerk key: pk_test_012345…");
        menu.resetLocalSession();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isWorking(); }, 2000));
        EXPECT_EQ(auth.configuredKey, "pk_test_0123456789abcdef");
        EXPECT_EQ(auth.configuredOptions, authenticationOptions("com.korvandel.test"));
    }
}

// The real client forgets the user as soon as a reset begins: the gate takes the studio, and the menu with
// it, out of the window while the reset runs. A reset that then fails is still said, in the window.
class ResetWithTheRealClientTest : public AccountSettingsAtStartTest {
protected:
    auth::fake::DataDirectoryScope data_;
    auth::fake::AuthService service_;
};

TEST_F(ResetWithTheRealClientTest, AResetThatFailsAfterTheMenuIsGoneIsShownInTheWindow) {
    service_.addAccount("ada@example.com", "secret");
    auth::ClerkFrontendClient client;
    auth::fake::configureAndLoad(client, service_.publishableKey());
    ASSERT_TRUE(auth::fake::signInWithPassword(client, "ada@example.com", "secret").hasValue());
    ASSERT_TRUE(client.user());
    // Starting over uses the key read from the bundle settings; one that names a closed port cannot load.
    loadBundleSettingsWithKey(auth::fake::unreachablePublishableKey());

    QPointer<AccountMenuButton> menu;
    SignInGate gate(&client, [&](auth::AuthClient* signedIn) {
        auto* studio = new QWidget;
        menu = new AccountMenuButton(signedIn, readAccountSettings(), studio);
        return studio;
    });
    gate.resize(SignInGate::minimumContentSize);
    showWindow(gate);
    ASSERT_EQ(gate.state(), SignInGate::State::signedIn);
    ASSERT_FALSE(menu.isNull());

    menu->resetLocalSession();
    const auto shownAlert = [&]() -> views::kit::StudioAlert* {
        for (auto* alert : gate.findChildren<views::kit::StudioAlert*>()) {
            if (alert->isVisible() && alert->title() == "Account") {
                return alert;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAlert() != nullptr; }, 20'000));
    EXPECT_TRUE(menu.isNull());
    EXPECT_NE(gate.state(), SignInGate::State::signedIn);
    const QString text = shownAlert()->message();
    EXPECT_TRUE(text.startsWith("Couldn't reset the session in place (")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(
        "). Stored credentials were cleared — quit and reopen Korvandel to finish signing out."))
        << text.toStdString();
    EXPECT_EQ(shownAlert()->windowModality(), Qt::WindowModal);
}

}  // namespace
}  // namespace velmo::entry::test
