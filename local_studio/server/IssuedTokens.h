#pragma once

// The session tokens a loopback authentication service has handed out and still honours: which session each
// was issued for and until when. Expired tokens are forgotten as new ones come, and beyond a cap the one that
// expires first goes, so a client asking for tokens in a loop costs a bounded amount of memory (a client asks
// for a new token long before it would lose its own).
//
// Thread: the service's thread.

#include <QMap>
#include <QString>

#include <optional>

namespace velmo::loopback {

class IssuedTokens {
public:
    // Tokens honoured at once at most.
    static constexpr qsizetype kMostKept = 1024;

    // Honours `token` for `sessionId` from `now` until `expiresAt`.
    void keep(const QString& token, const QString& sessionId, qint64 now, qint64 expiresAt);
    // The session `token` was issued for, while it lasts at `now`; none for a token never issued or expired.
    std::optional<QString> sessionOf(const QString& token, qint64 now) const;

private:
    struct Issued {
        QString sessionId;
        qint64 expiresAt = 0;
    };
    QMap<QString, Issued> tokens_;
};

}  // namespace velmo::loopback
