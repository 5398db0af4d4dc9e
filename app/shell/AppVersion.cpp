// Building the version text from the bundle settings.

#include "shell/AppVersion.h"

#include "platform/BundleSettings.h"

namespace velmo::shell {

namespace {

// The entry's text without surrounding white space; empty for an absent entry or one that is not a string.
QString trimmedString(const std::optional<QJsonValue>& entry) {
    if (!entry || !entry->isString())
        return {};
    return entry->toString().trimmed();
}

}  // namespace

QString appVersion(const std::optional<QJsonValue>& shortVersion, const std::optional<QJsonValue>& build) {
    const auto version = trimmedString(shortVersion);
    if (version.isEmpty())
        return QStringLiteral("\u2014");
    const auto number = trimmedString(build);
    if (number.isEmpty())
        return version;
    return QStringLiteral("%1 (%2)").arg(version, number);
}

QString appVersion() {
    return appVersion(platform::bundleSetting(QStringLiteral("CFBundleShortVersionString")),
                      platform::bundleSetting(QStringLiteral("CFBundleVersion")));
}

}  // namespace velmo::shell
