#pragma once

// Files in the local studio's private folder that only their owner may read: the local account's password
// and the stand-ins' key, and the folder that holds them.
//
// Thread: any.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace velmo::local_studio {

// The secret kept in `path`: 32 random bytes as hex, made and written (0600) when the file is missing,
// damaged or readable by others. Empty when it can be neither read nor made.
QString ownerSecret(const QString& path);

// Whether nobody but the owner of `file` may read, write or run it.
bool readableByOwnerOnly(const QFile& file);

// Makes the folder `path` (and any missing above it) and lets only its owner in (0700); false when it could
// not.
bool makeOwnerOnlyFolder(const QString& path);

// Writes `bytes` to `path` atomically, readable and writable by the owner only; false when it could not.
bool writeOwnerOnly(const QString& path, const QByteArray& bytes);

}  // namespace velmo::local_studio
