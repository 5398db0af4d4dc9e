#pragma once

// The pointing hand over an enabled control, the arrow over a disabled one.
//
// The cursor is the widget's own (QWidget::setCursor), so Qt shows it only while the pointer is over the
// widget and restores the previous cursor on leaving, on hiding and on destruction: nothing can be left
// pushed. Disabling a hovered control brings the arrow back at once.
//
// Thread: GUI.

class QWidget;

namespace velmo::views::kit {

// Follows `widget`'s enabled state for the rest of its life.
void usePointingHandCursor(QWidget* widget);

}  // namespace velmo::views::kit
