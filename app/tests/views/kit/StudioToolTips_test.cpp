// The studio's tooltips: a widget's tooltip request is answered by the studio's own panel (in the scheme
// shown now, also after a switch), a server's or a user's words in markup are shown as they are, a widget
// without a text leaves it to its parent, and the panel goes on leave or a press.

#include "support/screens/ScreenTestSupport.h"

#include "views/kit/StudioButton.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioToolTips.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

namespace velmo::views::kit::test {
namespace {

using namespace velmo::test::screens;

using platform::ColorScheme;

class KitStudioToolTips : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        installStudioToolTips(*qApp);
        button = window.add(new StudioButton(StudioButton::Kind::secondary, QStringLiteral("Clear")));
        button->setToolTip(QStringLiteral("Clear this loop"));
        plain = window.add(new QWidget);
        plain->setFixedSize(40, 20);
        window.setToolTip(QStringLiteral("The whole window"));
        window.resize(320, 160);
        window.move(200, 100);
        showWindow(window);
    }
    void TearDown() override {
        // Any press dismisses a tooltip still showing.
        if (shownStudioToolTip())
            QTest::mouseClick(&window, Qt::LeftButton);
        ScreenTest::TearDown();
    }

    // What a resting pointer makes the toolkit send.
    static void requestToolTip(QWidget* widget) {
        const QPoint local = widget->rect().center();
        QHelpEvent help(QEvent::ToolTip, local, widget->mapToGlobal(local));
        QApplication::sendEvent(widget, &help);
    }

    Gallery window;
    StudioButton* button = nullptr;
    QWidget* plain = nullptr;
};

TEST_F(KitStudioToolTips, TheStudioDrawsTheTooltipInTheSchemeShownNowAndFollowsASwitch) {
    requestToolTip(button);
    QWidget* tip = shownStudioToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(QToolTip::isVisible());
    EXPECT_EQ(tip->accessibleName(), "Clear this loop");
    const QPoint pointer = button->mapToGlobal(button->rect().center());
    EXPECT_GT(tip->geometry().top(), pointer.y());

    const QPoint inside(3, tip->height() / 2);
    for (const auto scheme : {ColorScheme::dark, ColorScheme::light}) {
        useScheme(scheme);
        ASSERT_EQ(shownStudioToolTip(), tip);
        EXPECT_TRUE(colorsClose(grabImage(*tip).pixelColor(inside), StudioPalette::surface.resolve(scheme)));
    }
    writePopupScreenshots(window, QStringLiteral("kit-tooltip"), [this] {
        requestToolTip(button);
        return shownStudioToolTip();
    });
}

TEST_F(KitStudioToolTips, MarkupInATextFromOutsideIsShownLiterallyAndCostsNoMoreThanItsCharacters) {
    // A library prompt as a hostile server could send it: a link, a picture from the local disk and one of
    // 20000 × 20000 pixels, which a rich-text tooltip would load and lay out.
    const QString prompt = QStringLiteral(
        "<b>warm</b> bass <a href=\"https://example.com\">here</a> <img src=\"file:///etc/hostname\"> "
        "<img width=20000 height=20000 src=\"x\">");
    button->setToolTip(prompt);
    requestToolTip(button);
    QWidget* tip = shownStudioToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(QToolTip::isVisible());
    EXPECT_EQ(tip->accessibleName(), prompt);
    // The width of a few lines of text, not of the picture.
    EXPECT_LT(tip->width(), 600);
    EXPECT_LT(tip->height(), 200);
    writePopupScreenshots(window, QStringLiteral("kit-tooltip-markup"), [this] {
        requestToolTip(button);
        return shownStudioToolTip();
    });
}

TEST_F(KitStudioToolTips, AWidgetWithoutATextLeavesTheRequestToItsParentAndTheTooltipGoesOnLeaveOrAPress) {
    requestToolTip(plain);
    ASSERT_NE(shownStudioToolTip(), nullptr);
    EXPECT_EQ(shownStudioToolTip()->accessibleName(), "The whole window");

    requestToolTip(button);
    ASSERT_NE(shownStudioToolTip(), nullptr);
    EXPECT_EQ(shownStudioToolTip()->accessibleName(), "Clear this loop");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(shownStudioToolTip(), nullptr);

    requestToolTip(button);
    ASSERT_NE(shownStudioToolTip(), nullptr);
    QTest::mousePress(plain, Qt::LeftButton);
    EXPECT_EQ(shownStudioToolTip(), nullptr);
    QTest::mouseRelease(plain, Qt::LeftButton);
}

}  // namespace
}  // namespace velmo::views::kit::test
