// The account button at the end of the account bar: its initials, the picture the service serves for the
// user, its popover (name, address, "Manage account" opening the instance's account page, "Sign out" reaching
// the service), and screenshots of the button and the popover.

#include "auth/AuthTestSupport.h"
#include "support/ScriptedAuthClient.h"
#include "support/screens/ScreenTestSupport.h"

#include "auth/ClerkFrontendClient.h"
#include "views/account/AccountButton.h"
#include "views/account/AccountPortal.h"
#include "views/account/AccountProfileText.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioPalette.h"

#include <QBuffer>
#include <QLabel>
#include <QTest>

namespace velmo::views::account::test {
namespace {

using namespace velmo::test::screens;
using velmo::auth::AuthUser;
using views::kit::StudioPalette;
namespace fake = velmo::auth::fake;

// Checks the account button, from its text helpers up to the whole control on screen. The helpers
// for initials, names and the account page are tested as plain functions. The tests built on the
// fake service sign a user in through the real client, put a button on that client and press
// through its popover, checking what is shown and which requests arrived. A failing sign-out uses
// a scripted client instead, with its answer set beforehand. The popover can be read only after a
// first press has opened it.
const QString kAda = QStringLiteral("ada@example.com");
const QString kPassword = QStringLiteral("analytical engine");

// Initials are upper case while the full name keeps its case: "ada" and "Lovelace" give AL and
// "ada Lovelace". Outer spaces are cut, so " hopper" gives H. The address supplies an initial only
// when both names are empty, and never a full name.
TEST(AccountProfileText, InitialsComeFromTheNamesElseFromTheAddressElseThereAreNone) {
    struct Case {
        const char* what;
        std::optional<AuthUser> user;
        QString initials;
        QString fullName;
    };
    const auto user = [](QString first, QString last, std::optional<QString> email) {
        return AuthUser{.id = QStringLiteral("user_1"),
                        .primaryEmailAddress = std::move(email),
                        .firstName = std::move(first),
                        .lastName = std::move(last)};
    };
    // In the combined row the two initials take three code units, E, U+0301 and U+00D1, so cutting
    // each name to its first QChar would lose the accent.
    const Case cases[] = {
        {"first and last name", user("ada", "Lovelace", "ada@example.com"), "AL", "ada Lovelace"},
        {"only a first name", user("Grace", "", std::nullopt), "G", "Grace"},
        {"only a last name", user("", " hopper", std::nullopt), "H", "hopper"},
        {"only an address", user("", "", "grace@example.com"), "G", ""},
        // A letter with a combining accent is one character to the reader.
        {"combined letters", user("e\u0301lodie", "\u00f1u\u00f1ez", std::nullopt), "E\u0301\u00d1",
         "e\u0301lodie \u00f1u\u00f1ez"},
        {"nothing to go by", user("", "", std::nullopt), "", ""},
        {"nobody signed in", std::nullopt, "", ""},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        EXPECT_EQ(accountInitials(item.user), item.initials);
        EXPECT_EQ(accountFullName(item.user), item.fullName);
    }
}

TEST(AccountPortal, TheAccountPageLivesBesideTheInstancesFrontendApi) {
    // Builds a key from the prefix and the Base64 form of the host with a closing '$'; for the
    // first case the encoded text is "clerk.example.com$".
    const auto keyFor = [](const char* host) {
        return QStringLiteral("pk_live_") + QString::fromLatin1(QByteArray(host).append('$').toBase64());
    };
    struct Case {
        QString key;
        std::optional<QUrl> page;
    };
    // A first label that is exactly "clerk" becomes "accounts", while in front of accounts.dev the
    // "clerk" label is dropped. The next two hosts stay as they are, port 8443 included, and a key
    // that does not decode gives no page.
    const Case cases[] = {
        {keyFor("clerk.example.com"), QUrl("https://accounts.example.com/user")},
        {keyFor("secure-wasp-61.clerk.accounts.dev"), QUrl("https://secure-wasp-61.accounts.dev/user")},
        // A host that merely ends in the word, and a proxy of the instance's own, serve the portal
        // themselves.
        {keyFor("myclerk.example.com"), QUrl("https://myclerk.example.com/user")},
        {keyFor("auth.example.com:8443"), QUrl("https://auth.example.com:8443/user")},
        {QStringLiteral("pk_live_not-a-key"), std::nullopt},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(accountPageURL(item.key), item.page) << item.key.toStdString();
    }
}

// One flat colour, so a single pixel inside the circle tells whether the picture is drawn. The
// default of 40 by 30 is not square, unlike the circle it has to fill.
QByteArray pngOf(const QColor& color, QSize size = QSize(40, 30)) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The popover's lines the user sees.
QStringList shownLines(const AccountButton& button) {
    // The popover must exist by now, so callers press the button first.
    QStringList shown;
    for (QLabel* label : button.popover()->findChildren<QLabel*>()) {
        if (label->isVisible()) {
            shown << label->text();
        }
    }
    return shown;
}

// Joins the real client to a fake service, so a test can check both ends. Each test starts with
// Ada's account in the service but nobody signed in; signIn() does that, and may be called again
// after a sign-out.
class AccountButtonTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        service_.addAccount(kAda, kPassword);
    }

    // Signs Ada in through the real client, with the profile the service keeps for her.
    void signIn(const fake::Response& picture) {
        // Stored before the sign-in, so the user the client receives already has this name and
        // picture.
        service_.setProfile(kAda, QStringLiteral("Ada"), QStringLiteral("Lovelace"), picture);
        // The picture test signs in twelve times, three pictures by four deliveries, with one
        // client that is loaded only the first time.
        if (!client_.isLoaded()) {
            fake::configureAndLoad(client_, service_.publishableKey());
        }
        ASSERT_TRUE(fake::signInWithPassword(client_, kAda, kPassword).hasValue());
    }

    // Inside the circle, above where the initials are written.
    static QColor circleOf(AccountButton& button) {
        return grabImage(button).pixelColor(button.width() / 2, button.height() / 2 - 8);
    }

    fake::DataDirectoryScope data_;
    fake::ManualClock clock_;
    fake::AuthService service_;
    // Declared after clock_ because its initialiser uses it, and so destroyed before the clock and
    // the service.
    velmo::auth::ClerkFrontendClient client_{clock_.function()};
};

// How the service sends a picture: whole or in many small writes (each one read apart), and with or without a
// Content-Length (without, the body ends when the connection closes).
struct Delivery {
    const char* what;
    bool inPieces;
    bool contentLength;
};

fake::Response delivered(const QByteArray& picture, const Delivery& delivery) {
    fake::Response response = fake::Response::raw(200, QByteArrayLiteral("image/png"), picture);
    response.contentLength = delivery.contentLength;
    if (delivery.inPieces) {
        constexpr qsizetype pieces = 64;
        // Aims at 64 pieces; rounding down can give more, as 200 bytes make pieces of 3 and so 67
        // of them. The minimum of 1 matters for short bodies: the 17 bytes of the HTML case divide
        // to 0, and a step of 0 would never end the loop.
        const qsizetype pieceBytes = std::max<qsizetype>(1, picture.size() / pieces);
        response.pieces.clear();
        for (qsizetype at = 0; at < picture.size(); at += pieceBytes) {
            response.pieces.append(picture.mid(at, pieceBytes));
        }
        response.pieceDelayMs = 2;
    }
    return response;
}

TEST_F(AccountButtonTest, ThePictureTheServiceServesReplacesTheInitialsAndAnythingElseLeavesThem) {
    // Starts with a valid PNG, so its size of just over 3 MiB is what must get it turned down, not
    // its first bytes.
    QByteArray tooLarge = pngOf(Qt::red);
    tooLarge.append(QByteArray(3 * 1024 * 1024, '\0'));
    struct Case {
        const char* what;
        QByteArray picture;
        bool shown;
    };
    const Case cases[] = {
        {"a picture", pngOf(QColor(200, 30, 40)), true},
        {"bytes that are no picture", QByteArray("<html>nope</html>"), false},
        {"a picture larger than the limit", tooLarge, false},
    };
    const Delivery deliveries[] = {
        {"whole, with its length", false, true},
        {"whole, without a length", false, false},
        {"in small pieces, with its length", true, true},
        {"in small pieces, without a length", true, false},
    };
    for (const Case& item : cases) {
        for (const Delivery& delivery : deliveries) {
            SCOPED_TRACE(std::string(item.what) + ", " + delivery.what);
            signIn(delivered(item.picture, delivery));
            const QByteArray path = "/img/" + client_.user()->id.toLatin1() + ".png";
            // The service's count runs on over the rounds, so it is read before the button exists
            // and the wait below looks for exactly one more.
            const int fetches = service_.requestCount("GET", path);
            AccountButton button(&client_, service_.publishableKey());
            showWindow(button);
            // The initials stand in while the picture loads.
            EXPECT_EQ(button.initials(), "AL");
            EXPECT_FALSE(button.showsPicture());

            // The request has to arrive first: before the fetch starts, isFetchingPicture() could
            // still be false and the next wait would end too early.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return service_.requestCount("GET", path) == fetches + 1; }, 5000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !button.isFetchingPicture(); }, 20000));
            EXPECT_EQ(button.showsPicture(), item.shown);
            EXPECT_TRUE(colorsClose(circleOf(button),
                                    item.shown ? QColor(200, 30, 40) : StudioPalette::accent.light, 8));
            // Signs out so that the next round's signIn() starts without a user.
            auto signedOut = client_.signOut(std::nullopt);
            fake::finish(signedOut);
        }
    }
}

TEST_F(AccountButtonTest, ThePopoverNamesTheUserAndItsSignOutReachesTheService) {
    signIn(fake::Response());
    AccountButton button(&client_, service_.publishableKey());
    showWindow(button);
    clickThroughWindow(button, button.rect().center());
    ASSERT_NE(button.popover(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button.popover()));
    EXPECT_EQ(shownLines(button), (QStringList{"Ada Lovelace", kAda}));
    EXPECT_EQ(button.manageAccountButton()->text(), "Manage account");

    // Read before the sign-out, while the client still has a session to ask.
    const QString session = client_.session()->id;
    clickThroughWindow(*button.signOutButton(), button.signOutButton()->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client_.user(); }, 5000));
    EXPECT_EQ(service_.requestCount("POST", "/v1/client/sessions/" + session.toLatin1() + "/remove"), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button.popover()->isOpen(); }, 2000));
}

TEST_F(AccountButtonTest, ManageAccountOpensTheInstancesAccountPageInTheBrowser) {
    signIn(fake::Response());
    AccountButton button(&client_, service_.publishableKey());
    QList<QUrl> opened;
    // Takes the place of the browser: the address is recorded, and true reports that it was
    // opened.
    button.setURLOpener([&opened](const QUrl& url) {
        opened.append(url);
        return true;
    });
    showWindow(button);
    clickThroughWindow(button, button.rect().center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button.popover()));
    clickThroughWindow(*button.manageAccountButton(), button.manageAccountButton()->rect().center());
    EXPECT_EQ(opened, QList<QUrl>{*accountPageURL(service_.publishableKey())});
    EXPECT_EQ(opened.value(0).path(), "/user");
    EXPECT_FALSE(button.popover()->isOpen());
}

// Needs neither the service nor the real client, since a scripted client can be told to fail a
// sign-out.
class AccountButtonScriptedTest : public ScreenTest {};

TEST_F(AccountButtonScriptedTest, AFailedSignOutSaysSoInThePopoverAndLeavesItUsable) {
    fake::ScriptedAuthClient client;
    client.signInAs("user_3", "grace@example.com", "sess_4");
    client.signOutAnswer = platform::Unexpected(velmo::auth::AuthError(
        velmo::auth::AuthError::Kind::unreachable, QStringLiteral("The service could not be reached.")));
    AccountButton button(&client, QString());
    showWindow(button);
    clickThroughWindow(button, button.rect().center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button.popover()));
    clickThroughWindow(*button.signOutButton(), button.signOutButton()->rect().center());
    // The call alone is not enough: the button must also be enabled again, so the user can retry.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client.signOutCalls == 1 && button.signOutButton()->isEnabled(); }, 2000));
    EXPECT_EQ(client.lastSignOutSessionId, QStringLiteral("sess_4"));
    EXPECT_TRUE(button.popover()->isOpen());
    // This user has an address and no name, so the address comes first; the error's own message
    // follows "Sign out failed: ".
    EXPECT_EQ(shownLines(button),
              (QStringList{"grace@example.com", "Sign out failed: The service could not be reached."}));
}

TEST_F(AccountButtonTest, ScreenshotsOfTheButtonWithInitialsAndPictureAndOfItsPopover) {
    signIn(fake::Response::raw(200, "image/png", pngOf(QColor(200, 30, 40))));
    Gallery gallery;
    fake::ScriptedAuthClient initialsOnly;
    initialsOnly.setState(true, AuthUser{.id = "user_9", .primaryEmailAddress = "grace@example.com"},
                          std::nullopt);
    auto* initials = gallery.add(new AccountButton(&initialsOnly, service_.publishableKey()));
    auto* picture = gallery.add(new AccountButton(&client_, service_.publishableKey()));
    gallery.resize(300, 200);
    showWindow(gallery);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture->showsPicture(); }, 5000));

    const auto [light, dark] = writeScreenshots(gallery, QStringLiteral("account-button"));
    // The same spot as in circleOf(), 8 pixels above the middle and clear of the letters, but in
    // gallery coordinates.
    const QPoint circle = initials->mapTo(&gallery, initials->rect().center() - QPoint(0, 8));
    EXPECT_TRUE(colorsClose(light.pixelColor(circle), StudioPalette::accent.light, 8));
    EXPECT_TRUE(colorsClose(dark.pixelColor(circle), StudioPalette::accent.dark, 8));

    // The popover is a window of its own: its screenshot is taken of it, opened anew after each switch.
    const auto open = [picture] {
        // Presses only when no popover is open, so it can run again after each switch; before the
        // first press popover() may be null.
        if (!picture->popover() || !picture->popover()->isOpen()) {
            clickThroughWindow(*picture, picture->rect().center());
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(picture->popover()));
    };
    // The first opening must come before the call below, which dereferences popover() for its
    // argument.
    open();
    const auto [popoverLight, popoverDark] =
        writeScreenshots(*picture->popover(), "account-button-popover", open);
    // Four pixels below the top edge the popover shows its plain surface, above the text.
    EXPECT_TRUE(
        colorsClose(popoverLight.pixelColor(popoverLight.width() / 2, 4), StudioPalette::surface.light, 8));
    EXPECT_TRUE(
        colorsClose(popoverDark.pixelColor(popoverDark.width() / 2, 4), StudioPalette::surface.dark, 8));
}

}  // namespace
}  // namespace velmo::views::account::test
