/*
 * Words the cause as one line, writes it to standard error and ends the process.
 */
#include "entry/FatalStop.h"

#include <cstdio>
#include <cstdlib>

namespace velmo::entry {

void fatalStop(const QString& cause) {
    const QByteArray line = QStringLiteral("Korvandel cannot start: %1.\n").arg(cause).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
    // _Exit runs no destructors or atexit handlers and need not flush streams, hence the fflush
    // first.
    std::_Exit(configurationErrorStatus);
}

void fatalStop(const FatalConfiguration& cause) {
    fatalStop(QStringLiteral("the setting %1 %2").arg(cause.setting, cause.requirement));
}

}  // namespace velmo::entry
