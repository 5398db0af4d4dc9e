#pragma once

// Files in the local studio's private folder that only their owner may read: the local account's password,
// a secret made once, and the certificate a script is told to trust.
//
// Thread: any.

#include <QByteArray>
#include <QString>

namespace velmo::local_studio {

// The secret kept in `path`: 32 random bytes as hex, made and written (0600) when the file is missing,
// damaged or readable by others. Empty when it can be neither read nor made.
QString ownerSecret(const QString& path);

// Writes `bytes` to `path` atomically, readable and writable by the owner only; false when it could not.
bool writeOwnerOnly(const QString& path, const QByteArray& bytes);

}  // namespace velmo::local_studio
