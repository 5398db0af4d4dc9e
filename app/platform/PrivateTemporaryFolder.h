#pragma once

// Temporary files (downloaded generations, stems, the library cache, rendered stems) keep their own names but
// live in one folder per user that only that user can enter (mode 0700), so no other local account can read
// them or plant a file or link under a name we are about to use.

#include "platform/Expected.h"

#include <QString>

namespace velmo::platform {

// Thread: any. Creates the folder on first use below QDir::tempPath() and checks it on every call: it must be
// a real directory (not a link) owned by this user; wider permissions are narrowed to 0700. The error is a
// readable reason.
Expected<QString, QString> privateTemporaryFolder();

}  // namespace velmo::platform
