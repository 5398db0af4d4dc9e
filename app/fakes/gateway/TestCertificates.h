#pragma once

// What the fake servers present and what a process trusts to reach them. Built in are a test certificate
// authority and the server certificate it signed for 127.0.0.1: nobody holds the authority's key, so it
// vouches for that one certificate and for no other host. Because every copy of the program carries that
// server's key, a process that others on the computer must not be able to pose as (the local studio) chooses
// an identity of its own with `serveAs`, and then trusts that certificate alone.
//
// Thread: the main thread, before any TLS connection is made.

#include <QByteArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace velmo::gateway::fake {

// The PEM texts, as built in from the certificates folder.
extern const char* const kCertificateAuthorityPem;
extern const char* const kServerCertificatePem;
extern const char* const kServerKeyPem;

// A certificate for 127.0.0.1 and its private key.
struct ServerIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// The fake servers this process makes from now on present `identity` instead of the built-in certificate,
// and the process trusts its certificate (and not the test authority, unless a server used it before).
void serveAs(ServerIdentity identity);

// Makes the client trust what the fake servers present, for this process only: the test authority unless an
// identity was chosen. Production code trusts the system's authorities and nothing else.
void trustServedCertificate();

// A server's TLS configuration with the certificate and key the fake servers present, asking no certificate
// of the client.
QSslConfiguration serverConfiguration();

}  // namespace velmo::gateway::fake
