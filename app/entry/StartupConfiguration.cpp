/*
 * Turns raw bundle settings into values the start-up can rely on. The resolve and read functions
 * fetch one setting, pass it to the check for its key and hand the result to orStop, which unwraps
 * it or stops the process. The checks for the key and the identifier call requireText first, so
 * their later steps work on text that is present and not blank. authenticationOptions does no
 * checking of its own and expects an identifier that has passed.
 */
#include "entry/StartupConfiguration.h"

#include "auth/PublishableKey.h"
#include "entry/FatalStop.h"
#include "platform/BundleSettings.h"

#include <QRegularExpression>

namespace velmo::entry {

namespace {

const QString nativeAuthModeKey = QStringLiteral("NativeAuthMode");
const QString publishableKeyKey = QStringLiteral("ClerkPublishableKey");
const QString bundleIdentifierKey = QStringLiteral("CFBundleIdentifier");

// Relies on fatalStop not returning: the value is taken straight afterwards, and a refusal holds
// none.
template <typename T>
T orStop(platform::Expected<T, FatalConfiguration> checked) {
    if (!checked) {
        fatalStop(checked.error());
    }
    return std::move(checked).value();
}

}  // namespace

QString rawValue(NativeAuthMode mode) {
    // Whatever is not `required` reads as "bypass" here, so a new mode needs its own case as well
    // as a place in the list that nativeAuthModeFromRawValue walks.
    return mode == NativeAuthMode::required ? QStringLiteral("required") : QStringLiteral("bypass");
}

std::optional<NativeAuthMode> nativeAuthModeFromRawValue(const QString& text) {
    for (const NativeAuthMode mode : {NativeAuthMode::required, NativeAuthMode::bypass}) {
        if (text == rawValue(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

platform::Expected<NativeAuthMode, FatalConfiguration> checkNativeAuthMode(
    const std::optional<QJsonValue>& setting) {
    const QString text =
        setting && setting->isString() ? setting->toString().trimmed() : rawValue(NativeAuthMode::required);
    // An empty optional also differs from `required`, so "bypass", "Required" and unknown words
    // are refused alike. Blank text is refused too: it is text, so it gets no default.
    if (nativeAuthModeFromRawValue(text) != NativeAuthMode::required) {
        return platform::Unexpected(
            FatalConfiguration{nativeAuthModeKey, QStringLiteral("must be \"required\"")});
    }
    return NativeAuthMode::required;
}

std::optional<FatalConfiguration> requireText(const QString& key, const std::optional<QJsonValue>& setting) {
    if (!setting) {
        return FatalConfiguration{key, QStringLiteral("is missing")};
    }
    if (!setting->isString()) {
        return FatalConfiguration{key, QStringLiteral("must be text")};
    }
    if (setting->toString().trimmed().isEmpty()) {
        return FatalConfiguration{key, QStringLiteral("is blank")};
    }
    return std::nullopt;
}

platform::Expected<QString, FatalConfiguration> checkPublishableKey(
    const std::optional<QJsonValue>& setting) {
    if (auto refusal = requireText(publishableKeyKey, setting)) {
        return platform::Unexpected(std::move(*refusal));
    }
    if (!auth::hasPublishableKeyPrefix(setting->toString())) {
        return platform::Unexpected(FatalConfiguration{
            publishableKeyKey, QStringLiteral("must be a publishable key (pk_test_ or pk_live_)")});
    }
    return setting->toString().trimmed();
}

platform::Expected<QString, FatalConfiguration> checkBundleIdentifier(
    const std::optional<QJsonValue>& setting) {
    if (auto refusal = requireText(bundleIdentifierKey, setting)) {
        return platform::Unexpected(std::move(*refusal));
    }
    // Trimming comes before the pattern because `$` would also match ahead of a final line break.
    const QString identifier = setting->toString().trimmed();
    if (identifier.size() > longestBundleIdentifier) {
        return platform::Unexpected(FatalConfiguration{
            bundleIdentifierKey,
            QStringLiteral("must be at most %1 characters long").arg(longestBundleIdentifier)});
    }
    // The identifier names the settings file, the folder of the stored sign-in and the callback scheme: a
    // slash or a leading dot would move them elsewhere, and the credential would silently not be kept.
    static const QRegularExpression reverseDomainName(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*$"));
    // Accepts "com.example.app" and refuses ".app", "a..b" and "a/b". What passes is plain ASCII,
    // so the length checked above in characters is also its length in bytes.
    if (!reverseDomainName.match(identifier).hasMatch()) {
        return platform::Unexpected(FatalConfiguration{
            bundleIdentifierKey, QStringLiteral("must be letters, digits and hyphens between dots")});
    }
    return identifier;
}

auth::AuthOptions authenticationOptions(const QString& bundleIdentifier) {
    auth::AuthOptions options;
    options.logLevel = auth::AuthLogLevel::error;
    options.telemetryEnabled = true;
    options.credentialServiceName = bundleIdentifier;
    options.credentialAccessGroup = std::nullopt;
    options.proxyURL = std::nullopt;
    options.redirectURL = bundleIdentifier + QStringLiteral("://callback");
    options.callbackURLScheme = bundleIdentifier;
    options.watchConnectivity = false;
    return options;
}

QString applicationVersion() {
    const auto part = [](const QString& key) {
        const auto value = platform::bundleSetting(key);
        return value && value->isString() ? value->toString() : QStringLiteral("?");
    };
    // Both parts go into one arg call, so a "%1" or "%2" inside a version text is not replaced in
    // turn.
    return QStringLiteral("%1 (%2)").arg(part(QStringLiteral("CFBundleShortVersionString")),
                                         part(QStringLiteral("CFBundleVersion")));
}

NativeAuthMode resolveNativeAuthMode() {
    return orStop(checkNativeAuthMode(platform::bundleSetting(nativeAuthModeKey)));
}

QString readPublishableKey() {
    return orStop(checkPublishableKey(platform::bundleSetting(publishableKeyKey)));
}

QString readBundleIdentifier() {
    return orStop(checkBundleIdentifier(platform::bundleSetting(bundleIdentifierKey)));
}

}  // namespace velmo::entry
