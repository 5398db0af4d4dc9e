#pragma once

// What the start-up reads from the bundle settings, and the rules that decide whether it may go on: the
// sign-in mode, the publishable key, the bundle identifier, and the authentication options built from it.
// Each rule is a pure function of the setting's value so it can be checked without a process to stop; the
// bundle-reading forms end the process with a fatal stop when a rule fails.

#include "auth/AuthTypes.h"
#include "platform/Expected.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmo::entry {

// The sign-in mode. Only `required` lets the application start.
enum class NativeAuthMode { required, bypass };

QString rawValue(NativeAuthMode mode);
// An exact, case-sensitive match of the whole text.
std::optional<NativeAuthMode> nativeAuthModeFromRawValue(const QString& text);

// Why the start cannot go on. `setting` names the setting (never its value); `requirement` says what it must
// be.
struct FatalConfiguration {
    QString setting;
    QString requirement;

    friend bool operator==(const FatalConfiguration&, const FatalConfiguration&) = default;
};

// "NativeAuthMode": absent or not text counts as "required"; otherwise, trimmed of white space and line
// breaks, it must be exactly "required".
platform::Expected<NativeAuthMode, FatalConfiguration> checkNativeAuthMode(
    const std::optional<QJsonValue>& setting);

// "key" must be present, text, and not blank; the refusal says which of the three it is not.
std::optional<FatalConfiguration> requireText(const QString& key, const std::optional<QJsonValue>& setting);

// "ClerkPublishableKey": text that is not blank; trimmed, it must start with "pk_test_" or "pk_live_" (a
// secret key pasted here must never be sent anywhere). The key is the trimmed text.
platform::Expected<QString, FatalConfiguration> checkPublishableKey(const std::optional<QJsonValue>& setting);

// The longest bundle identifier. The identifier is a folder's whole name (the stored sign-in's) and the start
// of the settings file's name, which the system lengthens by its ".conf", lock and temporary-file suffixes:
// all of it must fit the 255 bytes a file name may hold, or the sign-in could never be stored.
inline constexpr int longestBundleIdentifier = 200;

// "CFBundleIdentifier", trimmed: at most longestBundleIdentifier dot-separated names of letters, digits and
// hyphens. It names the settings file, the credential folder and the callback scheme.
platform::Expected<QString, FatalConfiguration> checkBundleIdentifier(
    const std::optional<QJsonValue>& setting);

// The fixed option set the authentication client is configured with, built from the bundle identifier.
auth::AuthOptions authenticationOptions(const QString& bundleIdentifier);

// "CFBundleShortVersionString (CFBundleVersion)", with "?" for a missing part.
QString applicationVersion();

// The bundle-reading forms. Thread: the GUI thread. A failing rule is a fatal stop.
NativeAuthMode resolveNativeAuthMode();
QString readPublishableKey();
QString readBundleIdentifier();

}  // namespace velmo::entry
