// The choice of Qt's own event dispatcher over glib's.

#include "platform/QtEventDispatcher.h"

#include <QByteArray>
#include <QtGlobal>

namespace velmo::platform {

void useQtEventDispatcher() {
    // Qt reads the variable when it makes a thread's dispatcher: any value but an empty one leaves glib out.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));
}

}  // namespace velmo::platform
