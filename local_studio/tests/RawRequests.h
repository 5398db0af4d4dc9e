#pragma once

// What the stand-ins' tests send as any client on this computer could: one request over a TLS connection of
// its own, read back up to its status line.
//
// Thread: the GUI thread (the servers answer from its event loop, so the waits run it).

#include "support/PeakMemory.h"

#include <QByteArray>

namespace velmo::test {

// The status line's number a server answers `request` with; the request is sent, then the answer read until
// the server closes or 10 s pass. 0 when it closed without an answer.
int statusFor(quint16 port, const QByteArray& request);

}  // namespace velmo::test
