#pragma once

// What every screen's tests share: an isolated colour-scheme setting, pixels read from a widget's own
// drawing, real pointer events through the window system, and screenshots in both schemes.

#include "platform/Appearance.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

namespace velmo::test::screens {

// Points the user defaults at a private test location before anything reads them, and starts every test in
// the light scheme with reduce motion off.
class ScreenTest : public ::testing::Test {
public:
    // Forces the scheme and lets every widget that follows it repaint.
    static void useScheme(platform::ColorScheme scheme);

protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
};

// A widget that fills itself with the studio's background in the current scheme: what stands for the parts of
// a window a test leaves out (the shell's tab band, the studio behind the sign-in gate).
class Backdrop : public QWidget {
public:
    Backdrop();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A window in the background colour that stacks its children top to bottom with 16 px around and between
// them: the stage for the kit's screenshots.
class Gallery : public Backdrop {
public:
    Gallery();
    template <typename Widget>
    Widget* add(Widget* child) {
        addWidget(child);
        return child;
    }

private:
    void addWidget(QWidget* child);
};

// The widget as it draws itself now, at device pixel ratio 1.
QImage grabImage(QWidget& widget);

// Whether two colours agree within `tolerance` per 8-bit component (antialiasing and opacity rounding).
::testing::AssertionResult colorsClose(const QColor& actual, const QColor& expected, int tolerance = 2);

// Pixels of `area` that show the kit's focus ring in `ringed` and not in `plain`, the same moment without the
// ring: changed, and now in the accent of `scheme` or in white (the ring on an accent fill).
int ringPixels(const QImage& plain, const QImage& ringed, const QRect& area, platform::ColorScheme scheme);

// `over` drawn at its own opacity on `under`, as the kit's translucent fills and strokes land on screen.
QColor composite(const QColor& over, const QColor& under);

// Shows `widget` in a window of its own (its size kept), waits until it is exposed.
void showWindow(QWidget& widget);

// Moves the pointer to `position` (widget coordinates) through the window system, so Enter and Leave events
// and the window's cursor follow as they would for a real pointer.
void movePointer(QWidget& widget, QPoint position);
// A left click through the window system at `position` of `widget` (popups see it as a user's click).
void clickThroughWindow(QWidget& widget, QPoint position);
// The cursor shape the widget's window shows now.
Qt::CursorShape windowCursor(QWidget& widget);

// Writes `widget` in the light and the dark scheme as screenshots/NAME-light.png and NAME-dark.png in the
// build folder; `prepare` runs after each scheme switch (to open a popover, for example). Returns the two
// images.
std::pair<QImage, QImage> writeScreenshots(QWidget& widget, const QString& name,
                                           const std::function<void()>& prepare = {});

// `window` with `popup` (a window of its own: a menu, a tooltip) drawn over it where it shows on the screen,
// on a canvas grown to hold both.
QImage grabWithPopup(QWidget& window, QWidget& popup);

// As writeScreenshots, for a pop-up over `window`: `open` runs after each scheme switch and returns the
// pop-up it opened (or null, for the window alone).
std::pair<QImage, QImage> writePopupScreenshots(QWidget& window, const QString& name,
                                                const std::function<QWidget*()>& open);

}  // namespace velmo::test::screens
