// Keeping pop-ups inside their window.

#include "views/kit/PopupPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace velmo::views::kit {
namespace {

// The last pixel a pop-up may cover is the range's own last one.
bool fits(int start, int length, int first, int last) {
    // Both ends count, hence the -1: a length of 10 from 0 covers 0 to 9 and fits a range whose
    // last pixel is 9.
    return start >= first && start + length - 1 <= last;
}

int shiftedInside(int start, int length, int first, int last) {
    // In a range of 0 to 99, a length of 30 wanted at 90 moves to 70. A length of 150 starts at 0:
    // the max keeps the upper bound from falling below the lower one, which std::clamp does not
    // allow.
    return std::clamp(start, first, std::max(first, last + 1 - length));
}

// The top along one range: below when it fits, else above when that fits; nothing when neither does.
std::optional<int> verticalIn(const QRect& range, int below, int above, int height) {
    if (fits(below, height, range.top(), range.bottom()))
        return below;
    if (fits(above, height, range.top(), range.bottom()))
        return above;
    return std::nullopt;
}

}  // namespace

PopupArea popupArea(const QWidget* owner, const QPoint& near) {
    PopupArea area;
    if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::screenAt(near))
        area.screen = screen->availableGeometry();
    if (owner && owner->isVisible()) {
        const QWidget* window = owner->window();
        area.window = QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
        // May come out empty when the window lies wholly off this screen; placePopup then goes by
        // the screen alone.
        if (!area.screen.isNull())
            area.window = area.window.intersected(area.screen);
    }
    return area;
}

QPoint placePopup(const PopupArea& area, QPoint wanted, const QSize& size, int flippedTop) {
    const QRect& window = area.window;
    const QRect& screen = area.screen;
    // Tries the window, then the screen, and only then shifts. In a window from 0 to 599, a height
    // of 200 wanted at 500 would end at 699, so a `flippedTop` of 260 is taken, ending at 459.
    if (const auto top =
            window.isEmpty() ? std::nullopt : verticalIn(window, wanted.y(), flippedTop, size.height()))
        wanted.setY(*top);
    else if (const auto onScreen =
                 screen.isEmpty() ? std::nullopt : verticalIn(screen, wanted.y(), flippedTop, size.height()))
        wanted.setY(*onScreen);
    else if (!screen.isEmpty())
        wanted.setY(shiftedInside(wanted.y(), size.height(), screen.top(), screen.bottom()));

    // The side-to-side choice is made apart from the vertical one: a pop-up may keep to the window
    // across and to the screen up and down.
    const QRect& across = !window.isEmpty() && size.width() <= window.width() ? window : screen;
    if (!across.isEmpty())
        wanted.setX(shiftedInside(wanted.x(), size.width(), across.left(), across.right()));
    return wanted;
}

}  // namespace velmo::views::kit
