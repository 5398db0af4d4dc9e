#pragma once

// What a loopback server lets one peer cost it: at most so many connections open at once (a connection past
// them is closed at once, before its handshake), and a time within which each connection's request must have
// arrived whole, head and body (a peer that sends slowly or not at all is answered 408 and let go). So no
// loop of connections, idle or slow, can make the server hold more than a bounded amount.
//
// Thread: the thread of the server's event loop.

#include <QSslSocket>

#include <chrono>
#include <functional>
#include <memory>

namespace velmo::gateway::fake {

struct ConnectionLimits {
    qsizetype maxConnections = 64;
    std::chrono::milliseconds requestTime{30'000};
};

// Counts the open connections of one server against its limits.
class ConnectionCounter {
public:
    explicit ConnectionCounter(ConnectionLimits limits) : limits_(limits) {}

    void setLimits(ConnectionLimits limits) { limits_ = limits; }
    const ConnectionLimits& limits() const { return limits_; }
    qsizetype open() const { return *open_; }

    // Takes a new connection: false, with the socket closed and deleted later, when the server already holds
    // as many as it may. Otherwise the socket counts until it is destroyed, and `late` runs when the request
    // time has passed (the caller ignores it once the request was read).
    bool admit(QSslSocket* socket, std::function<void()> late);

private:
    ConnectionLimits limits_;
    // Shared with the sockets' handlers, which may outlive the counter.
    std::shared_ptr<qsizetype> open_ = std::make_shared<qsizetype>(0);
};

}  // namespace velmo::gateway::fake
