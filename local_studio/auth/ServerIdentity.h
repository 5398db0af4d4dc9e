#pragma once

// The certificate and key the local studio's stand-ins present, made on this computer for its owner. No key
// comes with the program, where anyone who can read it could pose as the stand-ins: this one is made at the
// first run and kept in the private folder, readable by its owner only.
//
// Thread: any.

#include "local_studio/server/HttpsServer.h"

#include <QString>

#include <optional>

namespace velmo::local_studio {

// The identity kept in `folder` ("server-key.pem", 0600, and "server-certificate.pem"): a P-256 key and a
// self-signed certificate for 127.0.0.1 and localhost. Made anew when either file is missing or damaged, the
// key is readable by others, the two do not belong together, or the certificate is not valid for another
// month. None when it can be neither read nor made.
std::optional<loopback::ServerIdentity> ownServerIdentity(const QString& folder);

// Where `ownServerIdentity(folder)` keeps the certificate: what a client outside the process trusts.
QString serverCertificateFile(const QString& folder);

}  // namespace velmo::local_studio
