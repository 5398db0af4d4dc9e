// Where pop-ups go: inside their window at its right and bottom edges, flipped above an anchor with no room
// below it, on the screen only when the window leaves no room beside the anchor; and real popovers and
// menus opened from controls at a window's edges.

#include "support/screens/ScreenTestSupport.h"

#include "views/kit/Popover.h"
#include "views/kit/PopupPlacement.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioMenu.h"

#include <QApplication>
#include <QTest>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

constexpr int kGap = 6;

// Where a pop-up of `size` goes under an anchor, centred or from its left edge as popovers and menus ask.
QRect placedUnder(const PopupArea& area, const QRect& anchor, const QSize& size, bool centred) {
    const QPoint below(centred ? anchor.center().x() - size.width() / 2 : anchor.left(),
                       anchor.bottom() + 1 + kGap);
    return {placePopup(area, below, size, anchor.top() - kGap - size.height()), size};
}

TEST(KitPopupPlacement, APopupAtTheWindowsRightAndBottomEdgesStaysInsideItAndOffItsAnchor) {
    // A screen much wider than the window: keeping to the screen alone let pop-ups run past the window.
    const QRect screen(0, 0, 2560, 1440);
    for (const QSize window : {QSize(800, 600), QSize(1380, 860)}) {
        const PopupArea area{QRect(QPoint(100, 80), window), screen};
        const QRect inside = area.window;
        const QSize anchorSize(64, 24);
        const std::pair<const char*, QPoint> anchors[] = {
            {"right edge, top", QPoint(inside.right() - anchorSize.width() - 4, inside.top() + 40)},
            {"right edge, bottom", QPoint(inside.right() - anchorSize.width() - 4, inside.bottom() - 30)},
            {"bottom edge, left", QPoint(inside.left() + 4, inside.bottom() - 30)},
            {"bottom right corner",
             QPoint(inside.right() - anchorSize.width(), inside.bottom() - anchorSize.height())},
        };
        // A popover (the credits), a menu (the Load menu), the prompt popover.
        for (const QSize popup : {QSize(220, 120), QSize(180, 200), QSize(300, 260)}) {
            for (const auto& [where, at] : anchors) {
                for (const bool centred : {true, false}) {
                    SCOPED_TRACE(testing::Message()
                                 << window.width() << "x" << window.height() << " " << where << " "
                                 << popup.width() << "x" << popup.height());
                    const QRect anchor(at, anchorSize);
                    const QRect placed = placedUnder(area, anchor, popup, centred);
                    EXPECT_TRUE(inside.contains(placed)) << placed.x() << "," << placed.y();
                    EXPECT_FALSE(placed.intersects(anchor));
                    // Below when there is room, else just above.
                    if (anchor.bottom() + kGap + popup.height() <= inside.bottom())
                        EXPECT_EQ(placed.top(), anchor.bottom() + 1 + kGap);
                    else
                        EXPECT_EQ(placed.bottom(), anchor.top() - kGap - 1);
                }
            }
        }
    }
}

TEST(KitPopupPlacement, OnlyAWindowWithNoRoomBesideTheAnchorSendsThePopupOntoTheScreen) {
    const PopupArea area{QRect(100, 100, 400, 160), QRect(0, 0, 1920, 1080)};
    const QRect anchor(300, 160, 60, 24);
    // 120 px fit neither below (184…) nor above (…154) the anchor inside a window 160 px tall: the popup goes
    // below the anchor on the screen rather than over the control it opened from.
    const QRect placed = placedUnder(area, anchor, QSize(220, 120), true);
    EXPECT_EQ(placed.top(), anchor.bottom() + 1 + kGap);
    EXPECT_FALSE(placed.intersects(anchor));
    EXPECT_GE(placed.left(), area.window.left());
    EXPECT_LE(placed.right(), area.window.right());
    // Wider than the window: only the screen bounds it across.
    const QRect wide = placedUnder(area, anchor, QSize(600, 40), false);
    EXPECT_EQ(wide.left(), anchor.left());
    // No window at all: the screen's edges.
    const QRect alone =
        placedUnder(PopupArea{QRect(), area.screen}, QRect(1880, 1050, 30, 20), QSize(200, 100), false);
    EXPECT_TRUE(area.screen.contains(alone));
}

TEST(KitPopupPlacement, PopoversAndMenusFromAControlInAWindowsCornerOpenInsideTheWindow) {
    // 800 × 600 is the whole of the test screen, so the window's edges are the only limits here.
    QWidget window;
    window.resize(800, 600);
    auto* corner = new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Load"), &window);
    corner->adjustSize();
    corner->move(window.width() - corner->width() - 2, window.height() - corner->height() - 2);
    auto* right = new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Credits"), &window);
    right->adjustSize();
    right->move(window.width() - right->width() - 2, 40);
    showWindow(window);
    window.move(0, 0);
    QApplication::processEvents();
    const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
    for (QWidget* anchor : {static_cast<QWidget*>(corner), static_cast<QWidget*>(right)}) {
        SCOPED_TRACE(anchor == corner ? "corner" : "right edge");
        const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        Popover popover(anchor);
        auto* content = new QWidget;
        content->setFixedSize(300, 200);
        popover.setContent(content);
        popover.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
        EXPECT_TRUE(inside.contains(popover.geometry()));
        EXPECT_FALSE(popover.geometry().intersects(anchorRect));
        popover.close();

        StudioMenu menu(anchor);
        for (const char* item : {"Drums", "Bass", "Melody", "Texture"})
            menu.addItem(QString::fromLatin1(item));
        menu.popupBelow(anchor);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        EXPECT_TRUE(inside.contains(menu.geometry()));
        EXPECT_FALSE(menu.geometry().intersects(anchorRect));
        menu.close();
    }
}

}  // namespace
}  // namespace velmo::views::kit::test
