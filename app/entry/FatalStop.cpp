#include "entry/FatalStop.h"

#include <cstdio>
#include <cstdlib>

namespace velmo::entry {

void fatalStop(const FatalConfiguration& cause) {
    const QByteArray line = QStringLiteral("Korvandel cannot start: the setting %1 %2.\n")
                                .arg(cause.setting, cause.requirement)
                                .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
    std::_Exit(configurationErrorStatus);
}

}  // namespace velmo::entry
