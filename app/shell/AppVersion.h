#pragma once

// The version text of the settings screen, from the bundle's marketing version ("CFBundleShortVersionString")
// and build number ("CFBundleVersion"): "1.4 (212)", "1.4" without a build, and an em dash when the marketing
// version is missing, blank or not a string. Both values are trimmed first.
//
// Thread: any.

#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmo::shell {

// From the two entries as read (absent when the bundle has no such key).
QString appVersion(const std::optional<QJsonValue>& shortVersion, const std::optional<QJsonValue>& build);

// From the application's bundle settings, read anew on every call.
QString appVersion();

}  // namespace velmo::shell
