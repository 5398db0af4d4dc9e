#pragma once

// Keeps the control the focus reaches in view inside a scroll area, however it got there: the toolkit only
// scrolls for a focus that moves within the area, not for one that Tab brings in from outside it (from the
// tab bar, the account bar), and the area itself takes no Tab stop.
//
// Thread: GUI.

class QScrollArea;

namespace velmo::views::kit {

void scrollToFocus(QScrollArea* area);

}  // namespace velmo::views::kit
