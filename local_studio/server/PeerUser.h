#pragma once

// Which local user holds the other end of a loopback TCP connection, asked of the kernel's socket table
// (sock_diag over netlink, one exact lookup of the peer's socket by its addresses and ports, so a table of
// thousands of sockets costs no more than one). A server on 127.0.0.1 uses it to keep serving its owner while
// other users' processes open connections in a loop.
//
// Thread: any.

#include <QHostAddress>

#include <sys/types.h>

#include <optional>

namespace velmo::loopback {

// The user of the socket at `peer`:`peerPort` connected to `local`:`localPort`; none when the table does not
// list it as connected (the peer closed already) or cannot be asked.
std::optional<uid_t> peerUser(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local,
                              quint16 localPort);

}  // namespace velmo::loopback
