#pragma once

// What a loopback server lets its peers cost it: at most so many connections open at once, counted from the
// moment each is accepted (its TLS handshake included), a time within which each handshake must end and one
// within which each connection's request must have arrived whole, head and body (a peer that sends slowly or
// not at all is answered 408 and let go). A connection past the cap is closed at once, the newest rather than
// one being served. Other users' connections share a small part of the cap: each other user at most an
// eighth, all of them together at most half, so no loop of another user's connections, idle or slow, keeps
// the server's owner out, and none makes the server hold more than a bounded amount.
//
// Thread: the thread of the server's event loop.

#include <QHash>
#include <QObject>

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velmo::loopback {

struct ConnectionLimits {
    qsizetype maxConnections = 64;
    std::chrono::milliseconds requestTime{30'000};
    std::chrono::milliseconds handshakeTime{10'000};
};

// Counts the open connections of one server against its limits, by the user each came from.
class ConnectionCounter {
public:
    explicit ConnectionCounter(ConnectionLimits limits, uid_t owner) : limits_(limits), owner_(owner) {}

    void setLimits(ConnectionLimits limits) { limits_ = limits; }
    const ConnectionLimits& limits() const { return limits_; }
    qsizetype open() const { return counts_->total; }

    // Takes a new connection of `user` (none when it is not known: a stranger). False when the server holds
    // as many as it may, or as many of strangers or of that user; otherwise `connection` counts until it is
    // destroyed.
    bool admit(QObject* connection, std::optional<uid_t> user);

private:
    struct Counts {
        qsizetype total = 0;
        qsizetype strangers = 0;
        QHash<qint64, qsizetype> byUser;
    };

    ConnectionLimits limits_;
    uid_t owner_;
    // Shared with the connections' handlers, which may outlive the counter.
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

}  // namespace velmo::loopback
