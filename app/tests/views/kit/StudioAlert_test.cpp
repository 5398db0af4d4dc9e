// The alert sheet: Return confirms and Escape cancels wherever the focus is, the message stays plain text,
// and an open alert follows a scheme switch.

#include "support/screens/ScreenTestSupport.h"

#include "views/kit/StudioAlert.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioPalette.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

using platform::ColorScheme;

// Presents alerts over one shown window and checks which button a key presses, how closing is
// reported, and how title, message and buttons are laid out and coloured. Most tests take their
// two-button alert from a shared builder whose alerts delete themselves on closing, so they hold
// it through a QPointer. The single-button test keeps its alert on the stack instead. Keys are
// sent only after the alert is exposed, and results are read from signal spies, which outlive the
// alert's own closing.
class KitStudioAlert : public ScreenTest {
protected:
    // The base set-up runs first, and the window is already on screen before any test presents an
    // alert over it.
    void SetUp() override {
        ScreenTest::SetUp();
        window.resize(480, 320);
        showWindow(window);
    }

    // The returned alert is destroyed after it closes, so callers keep it in a QPointer and must
    // not use it past that point. The tags in the message are deliberate input: they must come
    // back as literal characters.
    StudioAlert* confirmation() {
        auto* alert = new StudioAlert(QStringLiteral("Reset local session?"),
                                      QStringLiteral("Clears the stored sign-in. <b>Not bold</b>"), &window);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->addButton(QStringLiteral("Cancel"), StudioAlert::Role::cancel);
        alert->addButton(QStringLiteral("Reset"), StudioAlert::Role::confirm);
        return alert;
    }

    Gallery window;
};

TEST_F(KitStudioAlert, ReturnConfirmsAndEscapeCancelsWhereverTheFocusIsAndEitherClosesTheAlert) {
    // `focused` is the button that receives the key, `clicked` the one that must react to it.
    struct Case {
        const char* what;
        Qt::Key key;
        StudioAlert::Role focused;
        StudioAlert::Role clicked;
    };
    // The first and third rows cross over: the key goes to one button and the other must be
    // clicked. Key_Enter is the keypad's key, which Qt reports separately from Key_Return.
    const Case cases[] = {
        {"Return on the cancel button", Qt::Key_Return, StudioAlert::Role::cancel,
         StudioAlert::Role::confirm},
        {"Enter on the confirm button", Qt::Key_Enter, StudioAlert::Role::confirm,
         StudioAlert::Role::confirm},
        {"Escape on the confirm button", Qt::Key_Escape, StudioAlert::Role::confirm,
         StudioAlert::Role::cancel},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        QPointer<StudioAlert> alert = confirmation();
        // Both spies are attached before the key press, because the buttons disappear with the
        // alert. The counts are kept in the spies and remain readable afterwards.
        QSignalSpy confirmed(alert->button(StudioAlert::Role::confirm), &QAbstractButton::clicked);
        QSignalSpy cancelled(alert->button(StudioAlert::Role::cancel), &QAbstractButton::clicked);
        alert->present();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
        alert->button(item.focused)->setFocus();
        QTest::keyClick(alert->button(item.focused), item.key);
        EXPECT_EQ(confirmed.count(), item.clicked == StudioAlert::Role::confirm ? 1 : 0);
        EXPECT_EQ(cancelled.count(), item.clicked == StudioAlert::Role::cancel ? 1 : 0);
        // Delete-on-close is deferred to the event loop, so the pointer becomes null only once
        // events run; the wait allows up to a second for that.
        EXPECT_TRUE(QTest::qWaitFor([&] { return alert.isNull(); }, 1000));
    }
}

TEST_F(KitStudioAlert, AnAlertWithOneButtonClosesOnEscapeAsTheUsersDismissalAndOnReturnThroughItsButton) {
    for (const auto key : {Qt::Key_Escape, Qt::Key_Return}) {
        // A stack object must not carry WA_DeleteOnClose, so this alert is built without the
        // shared helper.
        StudioAlert alert(QStringLiteral("Account"), QStringLiteral("Diagnostics copied to the clipboard."),
                          &window);
        QSignalSpy ok(alert.addButton(QStringLiteral("OK"), StudioAlert::Role::confirm),
                      &QAbstractButton::clicked);
        QSignalSpy dismissed(&alert, &Sheet::userDismissed);
        alert.present();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&alert));
        QTest::keyClick(&alert, key);
        EXPECT_FALSE(alert.isVisible());
        // With no cancel button to press, Escape shows up only as userDismissed. Return shows up
        // only as a click on OK, so exactly one of the two spies records each key.
        EXPECT_EQ(ok.count(), key == Qt::Key_Return ? 1 : 0);
        EXPECT_EQ(dismissed.count(), key == Qt::Key_Escape ? 1 : 0);
    }
}

TEST_F(KitStudioAlert, TheMessageIsPlainTextAndTheConfirmingButtonIsThePrimaryOneAtTheEnd) {
    QPointer<StudioAlert> alert = confirmation();
    EXPECT_EQ(alert->title(), "Reset local session?");
    EXPECT_EQ(alert->windowTitle(), "Reset local session?");
    // Each label is checked, since a single one left on automatic format detection could render
    // the tags as markup.
    for (QLabel* label : alert->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    EXPECT_EQ(alert->message(), "Clears the stored sign-in. <b>Not bold</b>");
    const auto buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.at(0)->text(), "Cancel");
    EXPECT_EQ(buttons.at(0)->kind(), StudioButton::Kind::secondary);
    EXPECT_EQ(buttons.at(1)->text(), "Reset");
    EXPECT_EQ(buttons.at(1)->kind(), StudioButton::Kind::primary);
    alert->present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    // Positions are compared only after exposure, when the layout has run. Reset must start right
    // of Cancel and end within 24 px of the alert's right edge: at x = 276 or beyond in an alert
    // 300 px wide.
    EXPECT_LT(buttons.at(0)->geometry().right(), buttons.at(1)->geometry().left());
    EXPECT_GE(buttons.at(1)->geometry().right(), alert->width() - 24);
    alert->close();
}

TEST_F(KitStudioAlert, AnOpenAlertFollowsASchemeSwitchAndIsCapturedInBoth) {
    QPointer<StudioAlert> alert = confirmation();
    alert->present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    const auto [light, dark] = writeScreenshots(*alert, QStringLiteral("kit-studio-alert"));
    const QPoint corner(4, 4);
    // The expected colours are resolved from the palette, so this follows a palette edit and
    // checks only that the alert uses the right role.
    EXPECT_TRUE(colorsClose(light.pixelColor(corner), StudioPalette::background.resolve(ColorScheme::light)));
    EXPECT_TRUE(colorsClose(dark.pixelColor(corner), StudioPalette::background.resolve(ColorScheme::dark)));
    const QRect primary = alert->button(StudioAlert::Role::confirm)->geometry();
    // Six pixels in from the left edge at mid-height hits the button's fill, clear of its label.
    const QPoint inPrimary(primary.left() + 6, primary.center().y());
    EXPECT_TRUE(colorsClose(dark.pixelColor(inPrimary), StudioPalette::accent.resolve(ColorScheme::dark)));
    alert->close();
}

}  // namespace
}  // namespace velmo::views::kit::test
