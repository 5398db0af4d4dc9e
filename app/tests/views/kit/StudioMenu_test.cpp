// The studio menu driven by real keys and clicks: which rows the keyboard and the pointer can reach, what a
// choice triggers, a long header kept above its divider, and an open menu following a scheme switch.

#include "support/screens/ScreenTestSupport.h"

#include "views/kit/StudioButton.h"
#include "views/kit/StudioMenu.h"
#include "views/kit/StudioPalette.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

using platform::ColorScheme;

// Builds a window with one button and a menu holding a header, three enabled items, a disabled one
// and a separator, then sends synthetic keys and mouse events and checks the active action, the
// emitted signals and grabbed pixels. SetUp leaves the menu closed, so a test opens it with open()
// or by clicking the anchor before it reads row geometry or pixels. Signal spies are set up before
// the first opening, so their counts run across all openings within a test.
class KitStudioMenu : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        anchor = window.add(new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Options")));
        window.resize(360, 260);
        window.move(200, 100);
        showWindow(window);
        menu = new StudioMenu(anchor);
        header = menu->addHeader(QStringLiteral("ada@example.com"));
        copy = menu->addItem(QStringLiteral("Copy diagnostics"));
        gone = menu->addItem(QStringLiteral("Not available"));
        gone->setEnabled(false);
        menu->addSeparator();
        sync = menu->addItem(QStringLiteral("Start/Stop Sync"));
        sync->setCheckable(true);
        reset = menu->addItem(QStringLiteral("Reset local session…"));
    }

    // The assertion returns only from this helper: a menu that is not exposed in time is recorded
    // as a failure, but the calling test runs on.
    void open() {
        menu->popupBelow(anchor);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    }

    // Grabs the menu anew on each call, so the same point can be compared before and after an
    // event. Code that reads many pixels grabs one image instead.
    QColor pixel(QPoint at) { return grabImage(*menu).pixelColor(at); }

    Gallery window;
    StudioButton* anchor = nullptr;
    StudioMenu* menu = nullptr;
    QAction* header = nullptr;
    QAction* copy = nullptr;
    QAction* gone = nullptr;
    QAction* sync = nullptr;
    QAction* reset = nullptr;
};

TEST_F(KitStudioMenu, UpAndDownVisitOnlyChoosableItemsWrappingReturnChoosesAndEscapeChoosesNothing) {
    QSignalSpy chosen(menu, &StudioMenu::triggered);
    open();
    const auto top = menu->mapToGlobal(QPoint(0, 0));
    // The point at y = height() is the first row below the button, so the menu may touch the
    // anchor or leave a gap but not cover it.
    EXPECT_GE(top.y(), anchor->mapToGlobal(QPoint(0, anchor->height())).y());
    EXPECT_EQ(top.x(), anchor->mapToGlobal(QPoint(0, 0)).x());

    struct Step {
        Qt::Key key;
        QAction* highlighted;
    };
    // The header, the disabled item and the divider are passed over.
    const Step steps[] = {{Qt::Key_Down, copy}, {Qt::Key_Down, sync}, {Qt::Key_Down, reset},
                          {Qt::Key_Down, copy}, {Qt::Key_Up, reset},  {Qt::Key_Up, sync}};
    // Four Downs give copy, sync, reset and, wrapping, copy again; Up wraps back to reset and then
    // reaches sync. The order matters, because the Return below acts on the item the last step
    // highlights.
    for (const Step& step : steps) {
        QTest::keyClick(menu, step.key);
        EXPECT_EQ(menu->activeAction(), step.highlighted) << step.highlighted->text().toStdString();
    }
    // The loop ended on sync, which is checkable and still unchecked, so Return must both report
    // it as chosen and toggle it once.
    QSignalSpy toggled(sync, &QAction::toggled);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_FALSE(menu->isOpen());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<QAction*>(), sync);
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_TRUE(sync->isChecked());

    // Every opening starts without a highlight; Up from there goes to the last item.
    open();
    EXPECT_EQ(menu->activeAction(), nullptr);
    QTest::keyClick(menu, Qt::Key_Up);
    EXPECT_EQ(menu->activeAction(), reset);
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_FALSE(menu->isOpen());
    // The spy still holds the one choice from the first opening, so an unchanged count shows that
    // Escape reported nothing.
    EXPECT_EQ(chosen.count(), 1);
}

TEST_F(KitStudioMenu, ThePointerHighlightsItemsAndAClickChoosesOnlyAnEnabledItem) {
    QSignalSpy chosen(copy, &QAction::triggered);
    QSignalSpy closed(menu, &StudioMenu::closed);
    open();
    const auto scheme = ColorScheme::light;
    const QRect copyRow = menu->actionGeometry(copy);
    // A point 4 px inside the row's right edge, away from the label, so its colour is that of the
    // row's background and tells highlighted from plain.
    const QPoint blank(copyRow.right() - 4, copyRow.center().y());
    EXPECT_TRUE(colorsClose(pixel(blank), StudioPalette::surface.resolve(scheme)));
    QTest::mouseMove(menu, copyRow.center());
    EXPECT_EQ(menu->activeAction(), copy);
    EXPECT_TRUE(colorsClose(pixel(blank), StudioPalette::accent.resolve(scheme)));

    // Neither the disabled item nor the header take the highlight or a click.
    for (QAction* inert : {gone, header}) {
        // On the first pass this move must clear the highlight that copy still has; on the second
        // it must not set one for the header.
        QTest::mouseMove(menu, menu->actionGeometry(inert).center());
        EXPECT_EQ(menu->activeAction(), nullptr);
        // The menu has to survive this click, since the next pass and the final click on copy use
        // the same opening.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(inert).center());
        EXPECT_TRUE(menu->isOpen());
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, copyRow.center());
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(KitStudioMenu, PressingItsAnchorClosesTheMenuForGoodAndAClickElsewhereReachesItsTarget) {
    // The anchor opens the menu as the screens' triggers do.
    QObject::connect(anchor, &QAbstractButton::clicked, menu, [this] { menu->popupBelow(anchor); });
    // Beside the anchor, clear of the menu that opens below it.
    auto* other = new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Other"), &window);
    other->move(260, 16);
    // A child added after its parent is already visible stays hidden until it is shown explicitly.
    other->show();
    QSignalSpy otherClicks(other, &QAbstractButton::clicked);
    clickThroughWindow(*anchor, anchor->rect().center());
    ASSERT_TRUE(menu->isOpen());
    // The clicked connection would open the menu again if the press that closes it also counted as
    // a click on the anchor, so a closed menu here proves that it did not.
    clickThroughWindow(*anchor, anchor->rect().center());
    EXPECT_FALSE(menu->isOpen());

    clickThroughWindow(*anchor, anchor->rect().center());
    ASSERT_TRUE(menu->isOpen());
    clickThroughWindow(*other, other->rect().center());
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(otherClicks.count(), 1);
}

TEST_F(KitStudioMenu, AHeaderLongerThanTheMenuIsCutShortAndNeverCrossesItsDivider) {
    header->setText(
        QStringLiteral("a.very.long.address.for.someone@an-exceptionally-long-domain-name.example"));
    open();
    EXPECT_LE(menu->width(), 300);
    const QRect row = menu->actionGeometry(header);
    const QImage image = grabImage(*menu);
    const QColor surface = StudioPalette::surface.resolve(ColorScheme::light);
    // The border colour is laid over the surface first, because the grabbed image holds the
    // blended result.
    const QColor divider = composite(StudioPalette::border.resolve(ColorScheme::light), surface);
    // Find the divider: the lowest line of the header's row that is not all surface.
    int dividerY = -1;
    // Scans the middle column upwards and stops at the first hit; with no hit dividerY stays -1.
    for (int y = row.bottom(); y > row.top() && dividerY < 0; --y)
        if (!colorsClose(image.pixelColor(row.center().x(), y), surface))
            dividerY = y;
    // Stops the test here, since with -1 the reads along the divider would fall outside the image.
    ASSERT_GT(dividerY, row.top());
    int captionBottom = -1;
    // Rows run downwards and each hit overwrites the last, so captionBottom ends as the lowest row
    // with ink.
    for (int y = row.top(); y < dividerY; ++y)
        for (int x = row.left(); x <= row.right(); ++x)
            if (!colorsClose(image.pixelColor(x, y), surface, 24))
                captionBottom = y;
    // The divider's line is the divider's colour from end to end, and the caption ends above it.
    for (int x = row.left() + 8; x < row.right() - 8; ++x)
        ASSERT_TRUE(colorsClose(image.pixelColor(x, dividerY), divider, 6)) << "at x " << x;
    // Fails if no caption pixel was found, as -1 would otherwise satisfy the next check.
    EXPECT_GE(captionBottom, row.top());
    // Leaves at least one clear row: with the divider at 30 the caption may end at 28 but not at
    // 29.
    EXPECT_LT(captionBottom, dividerY - 1);
}

TEST_F(KitStudioMenu, AnOpenMenuRepaintsInTheNewSchemeAtOnce) {
    open();
    // The first Down after opening highlights copy, while reset stays plain, giving one row of
    // each kind to sample.
    QTest::keyClick(menu, Qt::Key_Down);
    const QRect copyRow = menu->actionGeometry(copy);
    const QRect resetRow = menu->actionGeometry(reset);
    const QPoint highlighted(copyRow.right() - 4, copyRow.center().y());
    const QPoint plain(resetRow.right() - 4, resetRow.center().y());
    // The menu starts in light, so beginning with dark makes each of the three steps a real
    // switch.
    for (const auto scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
        useScheme(scheme);
        ASSERT_TRUE(menu->isOpen());
        EXPECT_TRUE(colorsClose(pixel(plain), StudioPalette::surface.resolve(scheme)));
        EXPECT_TRUE(colorsClose(pixel(highlighted), StudioPalette::accent.resolve(scheme)));
    }
}

TEST_F(KitStudioMenu, ScreenshotsShowTheMenuWithAHighlightACheckAndADisabledItem) {
    sync->setChecked(true);
    // The callback copes with a menu that is open or closed, and moves the pointer each time
    // because a fresh opening has no highlight.
    writePopupScreenshots(window, QStringLiteral("kit-studio-menu"), [this]() -> QWidget* {
        if (!menu->isOpen())
            open();
        QTest::mouseMove(menu, menu->actionGeometry(copy).center());
        return menu;
    });
}

}  // namespace
}  // namespace velmo::views::kit::test
