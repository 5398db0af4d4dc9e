#pragma once

// The application's bundle settings: Info.json beside the executable, with the same keys a bundle's property
// list would hold. The environment variable VELMO_INFO_JSON names another file (tests and development runs).
//
// The settings are read once and kept: the application loads them at its start, so a running application goes
// on with the configuration it started with even when the file changes or disappears meanwhile. Only a
// regular file of at most 64 KB holding one JSON object is read; anything else is refused with its cause,
// before a byte is read from a pipe or a device.

#include "platform/Expected.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmo::platform {

// The file the settings are read from: VELMO_INFO_JSON when set, else Info.json beside the executable.
QString bundleSettingsPath();

// Thread: any. Reads the settings file at `path`. The error says why in words that name the file and the
// cause: missing, not a regular file, too large, unreadable, not JSON, or not a JSON object.
Expected<QJsonObject, QString> readBundleSettings(const QString& path);

// Thread: any. Reads bundleSettingsPath() and keeps what it holds as this process's settings, replacing any
// kept before; after a failure the process has no settings. The application calls it once, at its start.
Expected<Success, QString> loadBundleSettings();

// Thread: any. One of the kept settings; none when it is absent. Loads the settings first if nothing was
// loaded yet.
std::optional<QJsonValue> bundleSetting(const QString& key);

}  // namespace velmo::platform
