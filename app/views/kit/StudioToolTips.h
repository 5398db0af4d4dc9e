#pragma once

// Every tooltip of the application in the studio's look: a small rounded panel in the surface colour inside a
// hairline border, the text in Space Grotesk in the primary text colour of the scheme shown now (repainted
// when the scheme changes while it shows). One application-wide event filter answers the tooltip requests
// of every widget that has a tooltip text, so no screen can fall back to the platform's own tooltip. The
// tooltip goes when the pointer leaves its widget, on any press, key or wheel, when its widget hides or
// goes, and after ten seconds.
//
// Thread: GUI.

class QApplication;
class QWidget;

namespace velmo::views::kit {

// Installs the filter on `application` once; later calls do nothing.
void installStudioToolTips(QApplication& application);

// The tooltip panel while it shows, else null.
QWidget* shownStudioToolTip();

}  // namespace velmo::views::kit
