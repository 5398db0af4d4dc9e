#pragma once

// The test certificate authority and the server certificate it signed for 127.0.0.1, kept beside the fakes:
// the fake servers present the server certificate, and a process trusts the authority only by asking here.
//
// Thread: the main thread, before any TLS connection is made.

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

namespace velmo::gateway::fake {

// The path of the certificate file `name` ("ca.pem", "server.pem", "server.key").
QString fixturePath(const QString& name);
// The contents of `name`; the process ends when it is missing, as no fake can serve without it.
QByteArray readFixture(const QString& name);

// Makes the client trust the test certificate authority, for this process only. Production code trusts the
// system's authorities and nothing else.
void trustTestCertificateAuthority();

// A server's TLS configuration with the test server certificate and its key, asking no certificate of the
// client.
QSslConfiguration testServerConfiguration();

}  // namespace velmo::gateway::fake
