#pragma once

// Session tokens kept in memory between requests. A token's lifetime is what its own claims say (expiry minus
// issue time), counted from the moment it arrived on this machine's monotonic clock, so a wrong wall clock
// here neither keeps a stale token nor throws away a fresh one.
//
// Thread: the GUI thread.

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmo::auth {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Longer than any session token lives; a token that states more is kept for this long, so the expiry time
// computed from it stays far inside the clock's range.
inline constexpr std::chrono::seconds longestTokenLifetime{24 * 60 * 60};

// The lifetime a session token states about itself (its "exp" minus its "iat" claim, at most
// `longestTokenLifetime`); none when the token is not a readable JWT or states no positive lifetime.
std::optional<std::chrono::seconds> statedTokenLifetime(const QString& token);

class SessionTokenCache {
public:
    explicit SessionTokenCache(MonotonicClock clock);

    // The cached token for the key when it has more than `buffer` left.
    std::optional<QString> usable(const QString& key, std::chrono::seconds buffer) const;
    // Keeps the token from now for its stated lifetime; a token without one is not kept.
    void store(const QString& key, const QString& token);
    void clear();

private:
    struct Entry {
        QString token;
        std::chrono::steady_clock::time_point expiresAt;
    };

    MonotonicClock clock_;
    QHash<QString, Entry> entries_;
};

}  // namespace velmo::auth
