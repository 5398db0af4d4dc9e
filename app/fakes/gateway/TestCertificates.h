#pragma once

// What the tests' fake servers present and what a test process trusts to reach them: a test certificate
// authority and the server certificate it signed for 127.0.0.1, built into the tests only. Nobody holds the
// authority's key, so it vouches for that one certificate and for no other host. No product binary carries
// them: the local studio presents a key it made on this computer.
//
// Thread: the main thread, before any TLS connection is made.

#include "local_studio/server/HttpsServer.h"

namespace velmo::gateway::fake {

// The PEM texts, as built in from the certificates folder.
extern const char* const kCertificateAuthorityPem;
extern const char* const kServerCertificatePem;
extern const char* const kServerKeyPem;

// The test server identity, having made this process's clients trust the test authority (once; the trust
// lasts for the process, as production code trusts the system's authorities).
loopback::ServerIdentity trustedTestIdentity();

}  // namespace velmo::gateway::fake
