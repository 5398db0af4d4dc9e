/*
 * Creates the shared notifier as a child of the application object; the QPointer becomes null once
 * that parent deletes it.
 */
#include "platform/ApplicationEvents.h"

#include <QCoreApplication>
#include <QPointer>

namespace velmo::platform {

ApplicationEvents& ApplicationEvents::instance() {
    static QPointer<ApplicationEvents> events;
    if (!events) {
        events = new ApplicationEvents(QCoreApplication::instance());
    }
    return *events;
}

void ApplicationEvents::post(const QString& name) {
    emit posted(name);
}

}  // namespace velmo::platform
