// Repaints and re-styles widgets when the colour scheme changes.

#include "views/kit/ColorSchemeFollower.h"

#include <QWidget>

namespace velmo::views::kit {

// Runs the callback once directly, then from a connection whose context object is the widget, so
// Qt drops the connection when the widget is destroyed and the captured raw pointer is not used
// after that.
void followColorScheme(QWidget* widget, std::function<void(platform::ColorScheme)> apply) {
    auto& appearance = platform::Appearance::current();
    if (apply)
        apply(appearance.colorScheme());
    QObject::connect(&appearance, &platform::Appearance::colorSchemeChanged, widget,
                     [widget, apply = std::move(apply)](platform::ColorScheme scheme) {
                         if (apply)
                             apply(scheme);
                         widget->update();
                     });
}

}  // namespace velmo::views::kit
