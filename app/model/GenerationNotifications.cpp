#include "model/GenerationNotifications.h"

#include "platform/ApplicationEvents.h"

const QString& generationSucceededNotification() {
    static const QString name = QStringLiteral("korvandel.generationSucceeded");
    return name;
}

void postGenerationSucceeded() {
    ApplicationEvents::instance().post(generationSucceededNotification());
}
