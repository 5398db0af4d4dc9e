#pragma once

// Temporary files (downloaded generations, stems, the library cache, rendered stems) keep their own names but
// live in one folder per user that only that user can enter (mode 0700), so no other local account can read
// them or plant a file or link under a name we are about to use.
//
// Every process that uses the folder holds a shared lock on it for as long as it runs. A start that finds no
// other holder knows that every "korvandel-" file and folder in it was left by a run that ended (a crash, a
// killed process) and removes them; while another process uses the folder, nothing in it is touched.

#include "platform/Expected.h"

#include <QString>

namespace velmo::platform {

// Thread: any. The folder is "korvandel" in the session's runtime folder ($XDG_RUNTIME_DIR) when there is one
// that only this user can enter; otherwise a folder "korvandel-<uid>-" and six random characters below
// QDir::tempPath(), made by this user (mkdtemp) and found again by later runs among those of that name: where
// anyone may make a folder, one that another user made is passed over, never used, and stops nothing. It is
// checked on every call: a real directory (not a link) owned by this user; wider permissions are narrowed to
// 0700. The error is a readable reason.
Expected<QString, QString> privateTemporaryFolder();

// Thread: the GUI thread, at start, before this process writes anything there. Removes the files and folders
// named "korvandel-…" that earlier runs left in the private temporary folder, unless another process uses the
// folder now. Returns how many entries went.
Expected<int, QString> removeLeftoverTemporaryFiles();

// Thread: the GUI thread, at the end, once this process has stopped writing there. When no other process uses
// the private temporary folder, removes its empty "korvandel-…" folders (and the empty ones directly inside
// them) and then the folder itself when that left it empty, so a quit leaves nothing behind; anything with a
// file in it stays. Returns whether the folder went.
bool removeEmptyTemporaryFolders();

}  // namespace velmo::platform
