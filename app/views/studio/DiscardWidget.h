#pragma once

// Removing a widget that may be the button whose click is being handled: it is hidden at once and deleted
// once control is back in the event loop, so the click's handler never returns into a deleted button.
//
// Thread: GUI.

#include <QWidget>

namespace velmo::views::studio {

inline void discardWidget(QWidget* widget) {
    widget->hide();
    widget->deleteLater();
}

}  // namespace velmo::views::studio
