#pragma once

// Keeps a widget in step with the colour scheme: kit widgets that paint themselves repaint when it changes,
// and widgets built from Qt's own controls (labels, fields) re-apply their palette through `apply`.
//
// Thread: GUI.

#include "platform/Appearance.h"

#include <functional>

class QWidget;

namespace velmo::views::kit {

// Calls `apply` with the current scheme now and again on every change for as long as `widget` lives,
// repainting the widget after each change. `apply` may be empty when repainting is all the widget needs.
void followColorScheme(QWidget* widget, std::function<void(platform::ColorScheme)> apply = {});

}  // namespace velmo::views::kit
