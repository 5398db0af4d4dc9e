#include "local_studio/server/ConnectionLimits.h"

#include <algorithm>

namespace velmo::loopback {

bool ConnectionCounter::admit(QObject* connection, std::optional<uid_t> user) {
    const bool stranger = user != owner_;
    // An unknown user shares one count, so unknown peers in a loop cost no more than one other user.
    const qint64 key = user ? qint64(*user) : -1;
    const qsizetype perStranger = std::max<qsizetype>(1, limits_.maxConnections / 8);
    const qsizetype allStrangers = std::max<qsizetype>(1, limits_.maxConnections / 2);
    Counts& counts = *counts_;
    if (counts.total >= limits_.maxConnections ||
        (stranger && (counts.strangers >= allStrangers || counts.byUser.value(key) >= perStranger))) {
        return false;
    }
    ++counts.total;
    ++counts.byUser[key];
    counts.strangers += stranger ? 1 : 0;
    QObject::connect(connection, &QObject::destroyed, [counts = counts_, key, stranger] {
        --counts->total;
        counts->strangers -= stranger ? 1 : 0;
        if (--counts->byUser[key] == 0) {
            counts->byUser.remove(key);
        }
    });
    return true;
}

}  // namespace velmo::loopback
