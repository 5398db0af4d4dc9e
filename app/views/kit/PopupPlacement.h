#pragma once

// Where the studio's pop-ups (popovers and menus) go: inside the window of the control they open from, as
// far as that window lies on its screen, so none runs past the window's edges. A pop-up that has no room
// below its anchor in the window opens above it, and one that runs past a side is shifted just inside it.
// Only a pop-up that fits neither below nor above its anchor inside the window (or is wider than the window)
// keeps to the screen along that axis instead, so it never covers the control it opened from.
//
// Thread: GUI.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace velmo::views::kit {

struct PopupArea {
    // The window's content on its screen, in global coordinates; empty when there is no shown window.
    QRect window;
    // The available part of the screen.
    QRect screen;
};

// The area for a pop-up opened from `owner`, or from the point `near` when `owner` is null.
PopupArea popupArea(const QWidget* owner, const QPoint& near);

// The top-left corner for a pop-up of `size` that would like its top-left at `wanted`, or at `flippedTop`
// (above its anchor) when there is no room below.
QPoint placePopup(const PopupArea& area, QPoint wanted, const QSize& size, int flippedTop);

}  // namespace velmo::views::kit
