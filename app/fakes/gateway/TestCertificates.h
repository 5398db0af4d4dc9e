#pragma once

// The test certificate authority and the server certificate it signed for 127.0.0.1, built into the fakes:
// the fake servers present the server certificate, and a process trusts the authority only by asking here.
// Nobody holds the authority's key, so it vouches for that one certificate and for no other host.
//
// Thread: the main thread, before any TLS connection is made.

#include <QByteArray>
#include <QSslConfiguration>

namespace velmo::gateway::fake {

// The PEM texts, as built in from the certificates folder.
extern const char* const kCertificateAuthorityPem;
extern const char* const kServerCertificatePem;
extern const char* const kServerKeyPem;

// Makes the client trust the test certificate authority, for this process only. Production code trusts the
// system's authorities and nothing else.
void trustTestCertificateAuthority();

// A server's TLS configuration with the test server certificate and its key, asking no certificate of the
// client.
QSslConfiguration testServerConfiguration();

}  // namespace velmo::gateway::fake
