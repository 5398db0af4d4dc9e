/*
 * Supplies one notification name and posts it; the name is a function-local static, built once on
 * first use even with several threads.
 */
#include "model/GenerationNotifications.h"

#include "platform/ApplicationEvents.h"

namespace velmo::model {

const QString& generationSucceededNotification() {
    static const QString name = QStringLiteral("korvandel.generationSucceeded");
    return name;
}

void postGenerationSucceeded() {
    platform::ApplicationEvents::instance().post(generationSucceededNotification());
}

}  // namespace velmo::model
