#pragma once

// A folder that only this user can enter (mode 0700), for files that hold secrets or that the process must be
// able to trust: stored credentials, crash records.

#include <QString>

namespace velmo::platform {

// Thread: any. Creates the folder (and any missing parents, with the usual permissions) when it does not
// exist. True when it now is a real directory (not a link) owned by this user with mode 0700; wider
// permissions are narrowed.
bool ensurePrivateFolder(const QString& path);

}  // namespace velmo::platform
