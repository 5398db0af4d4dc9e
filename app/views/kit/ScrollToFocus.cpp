// Scrolling a focused control into view.

#include "views/kit/ScrollToFocus.h"

#include <QApplication>
#include <QScrollArea>

namespace velmo::views::kit {

void scrollToFocus(QScrollArea* area) {
    // The area only scrolls: Tab passes it by.
    area->setFocusPolicy(Qt::NoFocus);
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        if (now && area->widget() && area->widget()->isAncestorOf(now))
            area->ensureWidgetVisible(now);
    });
}

}  // namespace velmo::views::kit
