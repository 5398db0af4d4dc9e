#pragma once

// The application's bundle settings: Info.json beside the executable, with the same keys a bundle's property
// list would hold. The environment variable VELMO_INFO_JSON names another file (tests and development runs).

#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmo::platform {

// Thread: any. Reads the file anew on every call; a missing or unreadable file, or a top level that is not an
// object, holds no settings.
std::optional<QJsonValue> bundleSetting(const QString& key);

}  // namespace velmo::platform
