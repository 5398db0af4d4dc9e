/*
 * Keeps tokens in a map keyed by the token, which makes lookup direct but leaves expiry unordered,
 * so both sweeping and evicting walk the whole map.
 */
#include "local_studio/server/IssuedTokens.h"

#include <algorithm>
#include <iterator>

namespace velmo::loopback {

void IssuedTokens::keep(const QString& token, const QString& sessionId, qint64 now, qint64 expiresAt) {
    for (auto entry = tokens_.begin(); entry != tokens_.end();) {
        entry = entry->expiresAt <= now ? tokens_.erase(entry) : std::next(entry);
    }
    // Runs after the sweep, so a live token is evicted only when 1024 unexpired ones remain.
    if (tokens_.size() >= kMostKept) {
        tokens_.erase(std::min_element(
            tokens_.begin(), tokens_.end(),
            [](const Issued& one, const Issued& other) { return one.expiresAt < other.expiresAt; }));
    }
    tokens_.insert(token, Issued{sessionId, expiresAt});
}

std::optional<QString> IssuedTokens::sessionOf(const QString& token, qint64 now) const {
    const auto issued = tokens_.constFind(token);
    if (issued == tokens_.constEnd() || now >= issued->expiresAt) {
        return std::nullopt;
    }
    return issued->sessionId;
}

}  // namespace velmo::loopback
