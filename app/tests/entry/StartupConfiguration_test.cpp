// The start-up rules as functions of each setting's value, and the option set built from the bundle
// identifier.

#include "entry/StartupConfiguration.h"

#include <gtest/gtest.h>

using namespace velmo::entry;

namespace {

// A missing setting and one that is not text, such as the number 3, both count as required. Only
// text is judged: blanks around it are dropped, then it must match in exact case, so "
// required\n" starts while "Required" does not. Empty or blank text is refused, not treated as
// missing.
TEST(StartupConfiguration, OnlyRequiredSignInLetsTheApplicationStart) {
    struct Case {
        // An empty optional stands for a setting that is absent, which is different from one
        // holding an empty string.
        std::optional<QJsonValue> setting;
        bool starts;
    };
    const Case cases[] = {
        {std::nullopt, true},
        {QJsonValue(3), true},
        {QJsonValue(QStringLiteral("required")), true},
        {QJsonValue(QStringLiteral("  required\n")), true},
        {QJsonValue(QStringLiteral("Required")), false},
        {QJsonValue(QStringLiteral("REQUIRED")), false},
        {QJsonValue(QStringLiteral("bypass")), false},
        {QJsonValue(QString()), false},
        {QJsonValue(QStringLiteral(" \n")), false},
    };
    for (const Case& c : cases) {
        const auto mode = checkNativeAuthMode(c.setting);
        EXPECT_EQ(mode.hasValue(), c.starts);
        if (mode) {
            EXPECT_EQ(mode.value(), NativeAuthMode::required);
        } else {
            EXPECT_EQ(mode.error().setting, QStringLiteral("NativeAuthMode"));
        }
    }
    // The raw-value lookup is stricter and wider than the check above: it knows bypass as a mode,
    // which the check refuses, and it does not trim, so a leading blank gives no mode.
    EXPECT_EQ(nativeAuthModeFromRawValue(QStringLiteral("bypass")), NativeAuthMode::bypass);
    EXPECT_EQ(nativeAuthModeFromRawValue(QStringLiteral(" required")), std::nullopt);
}

// Unlike the mode, a missing key or one that is not text is an error here, with no default to fall
// back on.
TEST(StartupConfiguration, ThePublishableKeyMustBeAPublishableKeyAndIsUsedTrimmed) {
    struct Case {
        std::optional<QJsonValue> setting;
        std::optional<QString> key;
    };
    const Case cases[] = {
        {QJsonValue(QStringLiteral("pk_test_ZXhhbXBsZS5kZXYk")), QStringLiteral("pk_test_ZXhhbXBsZS5kZXYk")},
        {QJsonValue(QStringLiteral("pk_live_ZXhhbXBsZS5kZXYk\n")),
         QStringLiteral("pk_live_ZXhhbXBsZS5kZXYk")},
        {std::nullopt, std::nullopt},
        {QJsonValue(true), std::nullopt},
        {QJsonValue(QStringLiteral(" \n ")), std::nullopt},
        {QJsonValue(QStringLiteral("sk_live_0123456789abcdef")), std::nullopt},
        {QJsonValue(QStringLiteral("ZXhhbXBsZS5kZXYk")), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto key = checkPublishableKey(c.setting);
        // Turning the result into an optional lets one comparison cover both outcomes: a refused
        // key must give nullopt, and an accepted one the exact trimmed text, so the pk_live_ row
        // must lose its line break.
        EXPECT_EQ(key ? std::optional<QString>(key.value()) : std::nullopt, c.key);
        if (!key) {
            EXPECT_EQ(key.error().setting, QStringLiteral("ClerkPublishableKey"));
        }
    }
}

TEST(StartupConfiguration, AMissingBlankOrPathLikeBundleIdentifierStopsTheStart) {
    // The first entry is an absent setting. The number 7 is refused, not converted to text, and an
    // empty part between dots or before the first one is refused like a slash.
    for (const std::optional<QJsonValue>& setting :
         {std::optional<QJsonValue>(), std::optional<QJsonValue>(QJsonValue(QString())),
          std::optional<QJsonValue>(QJsonValue(QStringLiteral("  "))),
          std::optional<QJsonValue>(QJsonValue(7)),
          std::optional<QJsonValue>(QJsonValue(QStringLiteral("com/korvandel"))),
          std::optional<QJsonValue>(QJsonValue(QStringLiteral("../korvandel"))),
          std::optional<QJsonValue>(QJsonValue(QStringLiteral(".korvandel"))),
          std::optional<QJsonValue>(QJsonValue(QStringLiteral("com..korvandel"))),
          std::optional<QJsonValue>(QJsonValue(QStringLiteral("com.korvandel studio")))}) {
        const auto identifier = checkBundleIdentifier(setting);
        // This has to stop the test, since the next line reads an error that an accepted
        // identifier would not have.
        ASSERT_FALSE(identifier.hasValue());
        EXPECT_EQ(identifier.error().setting, QStringLiteral("CFBundleIdentifier"));
    }
    EXPECT_EQ(checkBundleIdentifier(QJsonValue(QStringLiteral("com.korvandel.studio"))).value(),
              QStringLiteral("com.korvandel.studio"));
    // Blanks are dropped only at the ends; the inner one in "com.korvandel studio" is refused
    // above.
    EXPECT_EQ(checkBundleIdentifier(QJsonValue(QStringLiteral(" com.korvandel.studio-2\n"))).value(),
              QStringLiteral("com.korvandel.studio-2"));
}

TEST(StartupConfiguration, TheOptionSetFollowsTheBundleIdentifier) {
    const velmo::auth::AuthOptions options = authenticationOptions(QStringLiteral("com.korvandel.studio"));
    EXPECT_EQ(options.logLevel, velmo::auth::AuthLogLevel::error);
    EXPECT_TRUE(options.telemetryEnabled);
    EXPECT_EQ(options.credentialServiceName, QStringLiteral("com.korvandel.studio"));
    EXPECT_EQ(options.credentialAccessGroup, std::nullopt);
    EXPECT_EQ(options.proxyURL, std::nullopt);
    // The redirect address is the callback scheme followed by "://callback", so the two must
    // change together.
    EXPECT_EQ(options.redirectURL, QStringLiteral("com.korvandel.studio://callback"));
    EXPECT_EQ(options.callbackURLScheme, QStringLiteral("com.korvandel.studio"));
    EXPECT_FALSE(options.watchConnectivity);
    // Built the same way twice (start and reset), the options are equal.
    EXPECT_EQ(options, authenticationOptions(QStringLiteral("com.korvandel.studio")));
}

}  // namespace
