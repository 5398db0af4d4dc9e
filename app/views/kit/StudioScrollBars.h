#pragma once

// Thin scroll bars in the palette for the kit's scrolling lists: a 6 px rounded handle in the secondary text
// colour, no arrows and no track, so a list inside a popover or card does not carry the desktop's heavy
// scroll bar.
//
// Thread: GUI.

class QAbstractScrollArea;

namespace velmo::views::kit {

// Styles the area's scroll bars now and whenever the colour scheme changes.
void useStudioScrollBars(QAbstractScrollArea* area);

}  // namespace velmo::views::kit
