/*
 * Admits sockets up to a limit: one past it is aborted, while an admitted one raises a shared
 * count that its destruction lowers, and starts a one-shot timer that dies with it.
 */
#include "fakes/gateway/ConnectionLimits.h"

#include <QTimer>

namespace velmo::gateway::fake {

bool ConnectionCounter::admit(QSslSocket* socket, std::function<void()> late) {
    if (*open_ >= limits_.maxConnections) {
        socket->abort();
        socket->deleteLater();
        return false;
    }
    ++*open_;
    QObject::connect(socket, &QObject::destroyed, [open = open_] { --*open; });
    QTimer::singleShot(limits_.requestTime, socket, std::move(late));
    return true;
}

}  // namespace velmo::gateway::fake
