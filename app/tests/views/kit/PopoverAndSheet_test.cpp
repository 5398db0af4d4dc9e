// The anchored popover (placement, Escape, a click outside) and the sheet's two ways of closing.

#include "support/screens/ScreenTestSupport.h"

#include "views/kit/Popover.h"
#include "views/kit/Sheet.h"
#include "views/kit/StudioButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <QVBoxLayout>
#include <algorithm>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

// Shows real windows, opens popovers and sheets over them, drives them with key presses and
// clicks, and checks where they land, what closes them and which signal reports it. In every test
// the window is shown first and the popup comes after, because the placement checks compare global
// coordinates. Waiting for exposure guards the checks that follow, since an unexposed popup has no
// dependable geometry or pixels. Where one spy serves several steps, its expected count is a
// running total.
class KitPopoverAndSheet : public ScreenTest {};

// The panel has no parent, so whatever receives it has to take it over. Its fixed size gives the
// popup around it a predictable extent.
QWidget* panelOfSize(int width, int height) {
    auto* panel = new QWidget;
    panel->setFixedSize(width, height);
    return panel;
}

TEST_F(KitPopoverAndSheet, APopoverOpensJustBelowItsAnchorAndClosesOnEscapeOrAClickOutside) {
    Gallery window;
    auto* anchor = window.add(new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Settings")));
    window.resize(400, 300);
    // Away from the screen's left edge, which would push a centred popover right.
    window.move(200, 100);
    showWindow(window);
    // Declared after the window, the popover is destroyed before it, while its anchor still
    // exists.
    Popover popover(anchor);
    popover.setContent(panelOfSize(220, 120));
    QSignalSpy closed(&popover, &Popover::closed);

    popover.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    // The point at y = height() is the first pixel row below the anchor, so the popover's top may
    // lie 0 to 8 px beneath it.
    const auto anchorBottom = anchor->mapToGlobal(QPoint(0, anchor->height())).y();
    EXPECT_GE(popover.geometry().top(), anchorBottom);
    EXPECT_LE(popover.geometry().top(), anchorBottom + 8);
    // Centred under the anchor as far as the window lets it: it never runs past the window's edges.
    const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
    EXPECT_TRUE(inside.contains(popover.geometry())) << popover.geometry().x() << " in " << inside.x();
    // The expected centre is the anchor's centre, clamped so that half the popover fits on either
    // side. For a window spanning global x 200 to 599 and a popover 220 px wide, that allows 310
    // to 489. The tolerance of 1 absorbs integer halving.
    EXPECT_NEAR(popover.geometry().center().x(),
                std::clamp(anchor->mapToGlobal(anchor->rect().center()).x(),
                           inside.left() + popover.width() / 2, inside.right() - popover.width() / 2),
                1);
    // Opening an open popover keeps it where it is.
    popover.open();
    EXPECT_TRUE(popover.isOpen());

    QTest::keyClick(&popover, Qt::Key_Escape);
    EXPECT_FALSE(popover.isOpen());
    // One closing so far also shows that the second open() did not close and reopen the popover on
    // the way.
    EXPECT_EQ(closed.count(), 1);

    popover.open();
    // The point must be inside the window yet clear of the popover, hence 5 px in from the far
    // corner: (395, 295) in a 400 × 300 window.
    clickThroughWindow(window, {window.width() - 5, window.height() - 5});
    EXPECT_FALSE(popover.isOpen());
    EXPECT_EQ(closed.count(), 2);
}

TEST_F(KitPopoverAndSheet, TheClickThatClosesAPopoverReachesTheControlUnderItExceptItsOwnAnchor) {
    Gallery window;
    auto* anchor = window.add(new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Transform")));
    // Below the room the popover takes.
    window.add(panelOfSize(10, 90));
    auto* other = window.add(new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Edit section")));
    window.resize(400, 300);
    window.move(200, 100);
    showWindow(window);
    QSignalSpy anchorClicks(anchor, &QAbstractButton::clicked);
    QSignalSpy otherClicks(other, &QAbstractButton::clicked);
    Popover popover(anchor);
    popover.setContent(panelOfSize(120, 60));

    // One click on another control closes the popover and presses that control.
    popover.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    clickThroughWindow(*other, other->rect().center());
    EXPECT_FALSE(popover.isOpen());
    EXPECT_EQ(otherClicks.count(), 1);

    // A click on the anchor only closes: the popover does not open again behind the user's back.
    popover.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    clickThroughWindow(*anchor, anchor->rect().center());
    EXPECT_FALSE(popover.isOpen());
    EXPECT_EQ(anchorClicks.count(), 0);
    // Still 1 from the first part: the spies are not cleared between clicks.
    EXPECT_EQ(otherClicks.count(), 1);

    // A click inside stays inside.
    popover.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    // Aimed at the popover's QWindow, the click goes through Qt's own routing to the widget under
    // the point instead of being handed to a chosen widget.
    QTest::mouseClick(popover.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(popover.isOpen());
    EXPECT_EQ(otherClicks.count(), 1);
    popover.close();
}

TEST_F(KitPopoverAndSheet, OnlyTheUsersDismissalOfASheetIsReportedNeverTheProgramsClose) {
    Gallery window;
    window.resize(420, 300);
    showWindow(window);

    // `how` labels a failure, `close` performs the closing, and `byUser` says whether
    // userDismissed is expected once or not at all.
    struct Case {
        const char* how;
        std::function<void(Sheet&)> close;
        bool byUser;
    };
    // QWidget::close() sends the same kind of close event as the window's own control, so it
    // counts as the user's doing. Code that wants to close a sheet without a report has to call
    // dismiss().
    const Case cases[] = {
        {"Escape", [](Sheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }, true},
        {"the window's close control", [](Sheet& sheet) { sheet.close(); }, true},
        {"the program", [](Sheet& sheet) { sheet.dismiss(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // A fresh sheet and spy for each case keep the counts independent.
        Sheet sheet(&window);
        sheet.resize(300, 160);
        QSignalSpy dismissed(&sheet, &Sheet::userDismissed);
        sheet.present();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
        c.close(sheet);
        QApplication::processEvents();
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(dismissed.count(), c.byUser ? 1 : 0);
    }
}

TEST_F(KitPopoverAndSheet, ScreenshotsOfAPopoverAndASheetInTheirColours) {
    Gallery window;
    auto* anchor = window.add(new StudioButton(StudioButton::Kind::primary, QStringLiteral("Open")));
    window.resize(300, 200);
    showWindow(window);

    Popover popover(anchor);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Inside a popover")));
    popover.setContent(content);
    popover.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    const auto [light, dark] = writeScreenshots(popover, QStringLiteral("kit-popover"));
    // Three pixels below the top edge lies within the content's 10 px margin, so the sample shows
    // the popover's surface and not the button.
    EXPECT_TRUE(colorsClose(light.pixelColor(light.width() / 2, 3), QColor(0xFBF8F3)));
    EXPECT_TRUE(colorsClose(dark.pixelColor(dark.width() / 2, 3), QColor(0x141210)));
    popover.close();

    Sheet sheet(&window);
    sheet.resize(280, 140);
    auto* sheetLayout = new QVBoxLayout(&sheet);
    sheetLayout->addWidget(new StudioButton(StudioButton::Kind::primary, QStringLiteral("Done")), 0,
                           Qt::AlignRight | Qt::AlignBottom);
    sheet.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const auto [sheetLight, sheetDark] = writeScreenshots(sheet, QStringLiteral("kit-sheet"));
    // The only button is aligned to the bottom right, which leaves the top left corner as bare
    // sheet background.
    EXPECT_TRUE(colorsClose(sheetLight.pixelColor(4, 4), QColor(0xF3EEE7)));
    EXPECT_TRUE(colorsClose(sheetDark.pixelColor(4, 4), QColor(0x0D0C0B)));
    sheet.dismiss();
}

}  // namespace
}  // namespace velmo::views::kit::test
