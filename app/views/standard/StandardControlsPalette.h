#pragma once

// The standard presentation is built from the toolkit's own controls (sliders, check boxes, combo boxes,
// text fields, push buttons). They draw from a widget's palette, so the page gives its tree a palette made
// of the studio's colours for the current scheme, and a new one whenever the scheme changes.
//
// Thread: GUI.

class QWidget;

namespace velmo::views::standard {

// Gives `page` and every widget inside it the studio's colours, now and on every scheme change.
void useStandardControlsPalette(QWidget* page);

}  // namespace velmo::views::standard
