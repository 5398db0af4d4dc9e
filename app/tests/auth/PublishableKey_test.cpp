// Where a publishable key sends the client, and which keys it refuses.

#include "auth/PublishableKey.h"
#include "auth/SessionTokenCache.h"

#include <gtest/gtest.h>

using namespace velmo::auth;

namespace {

// Turns keys into service addresses and reads the lifetime out of session tokens, each time from
// strings built on the spot. A key is a prefix plus the Base64 of a host that ends in '$', so a
// row can spoil one part alone: the prefix, the end mark, the host or the Base64. A token has
// three parts joined by dots, and its middle part carries the claims. The tests share no state and
// run in any order.
QString keyFor(const char* prefix, const QByteArray& decoded) {
    return QString::fromLatin1(prefix) + QString::fromLatin1(decoded.toBase64());
}

TEST(PublishableKey, DecodesToTheInstanceHostOverHttpsOnly) {
    struct Case {
        QString key;
        std::optional<QString> url;
    };
    const Case cases[] = {
        {keyFor("pk_test_", "example.accounts.dev$"), QStringLiteral("https://example.accounts.dev")},
        {keyFor("pk_live_", "clerk.korvandel.app$"), QStringLiteral("https://clerk.korvandel.app")},
        {keyFor("pk_test_", "127.0.0.1:8443$"), QStringLiteral("https://127.0.0.1:8443")},
        // Blanks and line breaks around a key pasted into the settings are not part of it.
        {QStringLiteral("  ") + keyFor("pk_test_", "example.accounts.dev$") + QStringLiteral("\n"),
         QStringLiteral("https://example.accounts.dev")},
        // A secret key must never be sent anywhere.
        {keyFor("sk_test_", "example.accounts.dev$"), std::nullopt},
        {keyFor("pk_test_", "example.accounts.dev"), std::nullopt},
        {keyFor("pk_test_", "evil.example/steal?x=$"), std::nullopt},
        {keyFor("pk_test_", "user@evil.example$"), std::nullopt},
        {keyFor("pk_test_", "http://evil.example$"), std::nullopt},
        {QStringLiteral("pk_test_not*base64"), std::nullopt},
        {QStringLiteral("pk_test_"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = frontendApiURL(c.key);
        // Both sides are optionals, so the one comparison covers accepted and refused keys alike;
        // toString is called only when a URL came back.
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, c.url) << c.key.toStdString();
    }
}

TEST(PublishableKey, OnlyThePublishablePrefixesPass) {
    // Only the prefix counts here: "abc" is not the Base64 of a host with its end mark, yet the
    // key passes.
    EXPECT_TRUE(hasPublishableKeyPrefix(QStringLiteral("pk_test_abc")));
    EXPECT_TRUE(hasPublishableKeyPrefix(QStringLiteral(" pk_live_abc\n")));
    EXPECT_FALSE(hasPublishableKeyPrefix(QStringLiteral("sk_live_abc")));
    EXPECT_FALSE(hasPublishableKeyPrefix(QStringLiteral("PK_TEST_abc")));
    EXPECT_FALSE(hasPublishableKeyPrefix(QString()));
}

TEST(SessionTokenLifetime, IsExpiryMinusIssueTimeOfAReadableToken) {
    // "e30" is the Base64 of {}, an empty header, and ".sig" is no real signature, so the lifetime
    // has to come from the claims alone.
    const auto token = [](const QByteArray& claims) {
        return QStringLiteral("e30.") +
               QString::fromLatin1(
                   claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
               QStringLiteral(".sig");
    };
    EXPECT_EQ(statedTokenLifetime(token(R"({"iat":1000,"exp":1060})")), std::chrono::seconds(60));
    // 1000 - 1000 leaves zero seconds, which counts as no lifetime and not as a lifetime of 0.
    EXPECT_EQ(statedTokenLifetime(token(R"({"iat":1000,"exp":1000})")), std::nullopt);
    EXPECT_EQ(statedTokenLifetime(token(R"({"exp":1060})")), std::nullopt);
    EXPECT_EQ(statedTokenLifetime(token(R"({"iat":1000.5,"exp":1060})")), std::nullopt);
    EXPECT_EQ(statedTokenLifetime(QStringLiteral("opaque-token")), std::nullopt);
}

}  // namespace
