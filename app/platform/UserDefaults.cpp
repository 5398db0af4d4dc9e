// Preferences kept with QSettings and announced on change.

#include "platform/UserDefaults.h"

#include "platform/BundleSettings.h"

namespace velmo::platform {
namespace {

// The reverse-domain prefix names the organisation and the last component the application, so the settings
// file lands in a folder of the publisher's like every other application's.
QString organisationOf(const QString& bundleIdentifier) {
    const auto dot = bundleIdentifier.lastIndexOf(u'.');
    return dot > 0 ? bundleIdentifier.left(dot) : bundleIdentifier;
}

QString applicationOf(const QString& bundleIdentifier) {
    const auto dot = bundleIdentifier.lastIndexOf(u'.');
    return dot >= 0 ? bundleIdentifier.mid(dot + 1) : bundleIdentifier;
}

QString ownBundleIdentifier() {
    const auto identifier = bundleSetting(QStringLiteral("CFBundleIdentifier"));
    const auto text = identifier ? identifier->toString().trimmed() : QString();
    // The application entry stops before any screen exists when the identifier is missing; tools and tests
    // that run without bundle settings still get a private place of their own.
    return text.isEmpty() ? QStringLiteral("velmo") : text;
}

}  // namespace

UserDefaults::UserDefaults(const QString& bundleIdentifier, QObject* parent)
    : QObject(parent), settings_(organisationOf(bundleIdentifier), applicationOf(bundleIdentifier)) {}

UserDefaults::UserDefaults(const QString& fileName, QSettings::Format format, QObject* parent)
    : QObject(parent), settings_(fileName, format) {}

UserDefaults& UserDefaults::standard() {
    static auto* defaults = new UserDefaults(ownBundleIdentifier());
    return *defaults;
}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const {
    return settings_.value(key, fallback);
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const {
    return settings_.value(key, fallback).toBool();
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    if (settings_.contains(key) && settings_.value(key) == value)
        return;
    settings_.setValue(key, value);
    emit changed(key);
}

void UserDefaults::remove(const QString& key) {
    if (!settings_.contains(key))
        return;
    settings_.remove(key);
    emit changed(key);
}

}  // namespace velmo::platform
