// The account bar's credit balance: what it says for each balance, the out-of-credits marks, one request per
// successful generation, stale answers dropped, the credits popover; and a screenshot of the bar.

#include "support/ScriptedAuthClient.h"
#include "support/gateway/ScriptedCreditClient.h"
#include "support/screens/ScreenTestSupport.h"

#include "model/GenerationNotifications.h"
#include "platform/ApplicationEvents.h"
#include "views/account/AccountBar.h"
#include "views/account/AccountMenuButton.h"
#include "views/account/CreditBalanceButton.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioPalette.h"

#include <QLabel>
#include <QTest>

namespace velmo::views::account::test {
namespace {

using namespace std::chrono_literals;
using namespace velmo::test::screens;
using gateway::fake::balanceOf;
using gateway::fake::CreditAnswer;
using gateway::fake::failure;
using gateway::fake::ScriptedCreditClient;
using views::kit::StudioPalette;

// Shows a real account bar fed by a scripted credit client and reads the balance button, its
// popover and the outline back from the screen. A test queues answers, then shows the bar, whose
// appearance starts the first request; posted notifications start more. Requests take the answers
// in the order queued, but a delay can make them arrive in another order. TearDown waits until the
// client is idle, so a request still unanswered after two seconds fails the test. The bar is given
// a pointer to auth_ and must be gone before the fixture is.
class AccountBarTest : public ScreenTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(QTest::qWaitFor([&] { return client_->idle(); }, 2000));
        ScreenTest::TearDown();
    }
    // A bar on screen whose first refresh answers with `first`.
    std::unique_ptr<AccountBar> showBar(std::deque<CreditAnswer> answers) {
        client_->script(std::move(answers));
        auto bar = std::make_unique<AccountBar>(client_, &auth_, AccountSettings{});
        showWindow(*bar);
        return bar;
    }
    // Returns as soon as the count is reached and sets no upper limit, so a test that needs an
    // exact number calls settle() and then compares requests().
    bool waitForRequests(int count) {
        return QTest::qWaitFor([&] { return client_->requests() >= count; }, 2000);
    }
    // Waits until every request started so far has had time to answer.
    static void settle() { QTest::qWait(30); }

    std::shared_ptr<ScriptedCreditClient> client_ = std::make_shared<ScriptedCreditClient>();
    velmo::auth::fake::ScriptedAuthClient auth_;
};

// The colour of the bar's outline at the middle of its top edge.
QColor outlineAtTop(AccountBar& bar) {
    return grabImage(bar).pixelColor(bar.width() / 2, 0);
}

TEST_F(AccountBarTest, EachBalanceAndAFailureShowTheirTextsSymbolColoursAndOutline) {
    struct Case {
        CreditAnswer answer;
        QString label;
        QString accessibleName;
        // True only for a balance of exactly 0: both -3 and a failed request keep the normal
        // symbol, colours, tooltip and outline.
        bool empty;
    };
    const Case cases[] = {
        {balanceOf(0), "0 credits", "Out of credits", true},
        {balanceOf(1), "1 credit", "1 credit remaining", false},
        {balanceOf(2), "2 credits", "2 credits remaining", false},
        {balanceOf(12345), "12345 credits", "12345 credits remaining", false},
        {balanceOf(-3), "-3 credits", "-3 credits remaining", false},
        {failure(), "Credits unavailable", "Credits unavailable", false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.label.toStdString());
        auto bar = showBar({item.answer});
        CreditBalanceButton& button = *bar->creditBalance();
        // Waits for the loading text to go, not for a balance, because the failure row never gets
        // one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return button.text() != "Credits…"; }, 2000));
        EXPECT_EQ(button.text(), item.label);
        EXPECT_EQ(button.accessibleName(), item.accessibleName);
        EXPECT_EQ(bar->outOfCredits(), item.empty);
        EXPECT_EQ(button.symbolName(), item.empty ? "exclamationmark.circle.fill" : "circle.grid.2x2.fill");
        EXPECT_EQ(button.contentColor(), (item.empty ? StudioPalette::accent : StudioPalette::ink).current());
        EXPECT_EQ(button.toolTip(),
                  item.empty ? "You're out of credits. Ask a beta admin for a grant." : "About credits");
        EXPECT_TRUE(colorsClose(outlineAtTop(*bar),
                                (item.empty ? StudioPalette::accent : StudioPalette::border).current(), 40));
    }
}

TEST_F(AccountBarTest, BeforeAnyAnswerTheButtonSaysItIsLoading) {
    // The 500 ms delay holds the answer back while the three checks run; the wait in TearDown then
    // covers the rest of it.
    auto bar = showBar({balanceOf(5, 500ms)});
    EXPECT_EQ(bar->creditBalance()->text(), "Credits…");
    EXPECT_EQ(bar->creditBalance()->accessibleName(), "Loading credits");
    EXPECT_EQ(bar->creditBalance()->accessibleDescription(), "Shows how credits work during beta");
}

TEST_F(AccountBarTest, AFailureAfterZeroKeepsTheBalanceButReturnsToTheNormalLook) {
    // The first answer goes to the refresh on appearance, the second to the one the notification
    // starts.
    auto bar = showBar({balanceOf(0), failure()});
    CreditBalanceButton& button = *bar->creditBalance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->outOfCredits(); }, 2000));

    platform::ApplicationEvents::instance().post(model::generationSucceededNotification());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button.failed(); }, 2000));
    // The last known balance stays as the text, yet outOfCredits() turns false: the marks need a
    // zero from the latest answer, not just a zero on the button.
    EXPECT_EQ(button.text(), "0 credits");
    EXPECT_FALSE(bar->outOfCredits());
    EXPECT_EQ(button.symbolName(), "circle.grid.2x2.fill");
    EXPECT_EQ(button.toolTip(), "About credits");
    EXPECT_TRUE(colorsClose(outlineAtTop(*bar), StudioPalette::border.current(), 40));
}

TEST_F(AccountBarTest, EverySuccessfulGenerationAsksExactlyOnceAndOtherNotificationsAskNothing) {
    // One answer for the appearance and one for each of the three generations: 10, 9, 8, then 7.
    auto bar = showBar({balanceOf(10), balanceOf(9), balanceOf(8), balanceOf(7)});
    ASSERT_TRUE(waitForRequests(1));
    // A request that should not happen cannot be waited for, so a fixed pause gives it time to
    // show up in the count.
    settle();
    EXPECT_EQ(client_->requests(), 1);

    // If this one also started a request, the count below would be 5 instead of 1 + 3 = 4.
    platform::ApplicationEvents::instance().post(QStringLiteral("korvandel.somethingElse"));
    for (int i = 0; i < 3; ++i) {
        platform::ApplicationEvents::instance().post(model::generationSucceededNotification());
    }
    settle();
    EXPECT_EQ(client_->requests(), 4);
    EXPECT_EQ(bar->creditBalance()->text(), "7 credits");
    // Opening the popover does not ask again.
    clickThroughWindow(*bar->creditBalance(), bar->creditBalance()->rect().center());
    settle();
    EXPECT_EQ(client_->requests(), 4);
}

TEST_F(AccountBarTest, ASlowAnswerArrivingAfterAFresherOneIsDropped) {
    // The refresh on appearance answers late with an old balance; the one after a generation answers first.
    auto bar = showBar({balanceOf(5, 200ms), balanceOf(4, 1ms)});
    ASSERT_TRUE(waitForRequests(1));
    // Posted only once the first request has started, so that one takes the 200 ms answer and this
    // one the 1 ms answer.
    platform::ApplicationEvents::instance().post(model::generationSucceededNotification());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->creditBalance()->text() == "4 credits"; }, 2000));
    // Outlasts the 200 ms delay, so the old balance of 5 has come in by now and the check shows
    // that it was ignored.
    QTest::qWait(300);
    EXPECT_EQ(bar->creditBalance()->text(), "4 credits");
}

TEST_F(AccountBarTest, AnAnswerArrivingAfterTheBarIsGoneTouchesNothing) {
    auto bar = showBar({balanceOf(5, 100ms)});
    // The request must be under way before the bar goes, or there would be no late answer; the 200
    // ms pause then outlasts its 100 ms delay.
    ASSERT_TRUE(waitForRequests(1));
    bar.reset();
    QTest::qWait(200);  // under the address sanitizer a late write would be reported here
    SUCCEED();
}

TEST_F(AccountBarTest, PressingTheBalanceOpensTheCreditsPopoverWithTheOutOfCreditsLineOnlyAtZero) {
    for (const qint64 balance : {qint64(0), qint64(3)}) {
        SCOPED_TRACE(balance);
        auto bar = showBar({balanceOf(balance)});
        CreditBalanceButton& button = *bar->creditBalance();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button.balance().has_value(); }, 2000));

        clickThroughWindow(button, button.rect().center());
        ASSERT_NE(button.infoPopover(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(button.infoPopover()));
        EXPECT_TRUE(button.isShowingInfo());
        QStringList shown;
        for (QLabel* label : button.infoPopover()->findChildren<QLabel*>()) {
            // findChildren also returns hidden labels, which the expected list leaves out.
            if (label->isVisible()) {
                shown << label->text();
            }
        }
        QStringList expected{"Credits", "For now (beta), 1 AI generation is 1 credit — this may change!"};
        if (balance == 0) {
            expected << "You're out of credits. Ask a beta admin for a grant.";
        }
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(button.infoPopover()->content()->width(), 260);

        QTest::keyClick(button.infoPopover(), Qt::Key_Escape);
        EXPECT_FALSE(button.isShowingInfo());
    }
}

TEST_F(AccountBarTest, ScreenshotsOfTheBarWithABalanceAndOutOfCredits) {
    for (const auto& [balance, name] :
         {std::pair{qint64(42), "account-bar"}, {qint64(0), "account-bar-empty"}}) {
        client_->script({balanceOf(balance)});
        Gallery gallery;
        auto* bar = gallery.add(new AccountBar(client_, &auth_, AccountSettings{}));
        gallery.resize(320, 80);
        showWindow(gallery);
        // Without this wait the pictures could show the loading text, and the normal outline even
        // for 0.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->creditBalance()->balance().has_value(); }, 2000));
        const auto [light, dark] = writeScreenshots(gallery, QString::fromLatin1(name));
        // The outline follows the scheme: the accent at zero, the hairline otherwise.
        const auto& outline = balance == 0 ? StudioPalette::accent : StudioPalette::border;
        // The pictures cover the whole gallery, so the middle of the bar's top edge is turned into
        // gallery coordinates.
        const QPoint top = bar->mapTo(&gallery, QPoint(bar->width() / 2, 0));
        EXPECT_TRUE(colorsClose(light.pixelColor(top),
                                composite(outline.light, StudioPalette::background.light), 40));
        EXPECT_TRUE(
            colorsClose(dark.pixelColor(top), composite(outline.dark, StudioPalette::background.dark), 40));
    }
}

}  // namespace
}  // namespace velmo::views::account::test
