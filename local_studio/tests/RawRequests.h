#pragma once

// What the stand-ins' tests send as any client on this computer could: one request over a TLS connection of
// its own, read back up to its status line, and the peak of this process's memory to show what it cost.
//
// Thread: the GUI thread (the servers answer from its event loop, so the waits run it).

#include <QByteArray>

namespace velmo::test {

// The status line's number a server answers `request` with; the request is sent, then the answer read until
// the server closes or 10 s pass. 0 when it closed without an answer.
int statusFor(quint16 port, const QByteArray& request);

// The most this process has held so far (VmHWM), in kilobytes.
long peakKilobytes();

}  // namespace velmo::test
