/*
 * Keeps one token per key together with a deadline on the injected clock. Storing a token reads
 * the lifetime from its payload and adds it to the present clock reading; looking one up compares
 * what is left with the caller's buffer. An expired entry stays in the table, unusable, until its
 * key is stored again or the cache is cleared.
 */
#include "auth/SessionTokenCache.h"

#include "platform/JsonReaders.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmo::auth {

std::optional<std::chrono::seconds> statedTokenLifetime(const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const auto payload = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!payload) {
        return std::nullopt;
    }
    // A payload that is not a JSON object gives an empty one here, so both claims are missing and
    // the result is none.
    const QJsonObject claims = QJsonDocument::fromJson(payload.decoded).object();
    const auto expires = platform::json::integer(claims.value(QStringLiteral("exp")));
    const auto issued = platform::json::integer(claims.value(QStringLiteral("iat")));
    // Claims are the token's own say: compared before any subtraction, so no value of theirs can overflow.
    if (!expires || !issued || *expires <= *issued) {
        return std::nullopt;
    }
    // The sign is tested first, so the subtraction runs only on two non-negative numbers and
    // cannot overflow. An "iat" of 1000 with an "exp" of 1060 gives 60 seconds.
    if (*issued < 0 || *expires - *issued > longestTokenLifetime.count()) {
        return longestTokenLifetime;
    }
    return std::chrono::seconds(*expires - *issued);
}

SessionTokenCache::SessionTokenCache(MonotonicClock clock) : clock_(std::move(clock)) {}

std::optional<QString> SessionTokenCache::usable(const QString& key, std::chrono::seconds buffer) const {
    const auto found = entries_.constFind(key);
    // A token with exactly `buffer` left is already refused.
    if (found == entries_.constEnd() || found->expiresAt - clock_() <= buffer) {
        return std::nullopt;
    }
    return found->token;
}

void SessionTokenCache::store(const QString& key, const QString& token) {
    const auto lifetime = statedTokenLifetime(token);
    if (!lifetime) {
        // Drops the older token under this key too, so a lookup does not return the one this call
        // was meant to replace.
        entries_.remove(key);
        return;
    }
    entries_.insert(key, Entry{token, clock_() + *lifetime});
}

void SessionTokenCache::clear() {
    entries_.clear();
}

}  // namespace velmo::auth
