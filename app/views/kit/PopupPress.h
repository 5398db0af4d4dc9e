#pragma once

// What the studio's pop-ups (popovers, menus) do with the press that closes them: it reaches the window under
// it, as if the pop-up had not been there, so one click moves from a pop-up to another control. The toolkit's
// own replay of that press is turned off in them: it needs a pointer grab, which not every platform grants,
// and it cannot leave out the anchor, the control the pop-up opened from, whose press must only close it.
//
// Thread: GUI.

class QMouseEvent;
class QWidget;

namespace velmo::views::kit {

// Delivers `event` (a press outside a pop-up that has closed) to the window under its global position, unless
// it lands on `anchor` or one of its children.
void passPressOn(const QMouseEvent& event, const QWidget* anchor);

}  // namespace velmo::views::kit
