#pragma once

// Where stems live: each in a folder of its own, "korvandel-stems/" and a fresh upper-case UUID, under the
// private per-user temporary folder, so no other local account can read a stem or plant a file where one
// is about to be written.

#include <QString>
#include <QUrl>

#include "platform/Expected.h"
#include "render/TrackRenderError.h"

namespace velmo::render {

// Thread: any. The file's URL inside a freshly created stem folder; the file system's reason when the folder
// cannot be created. The folder is new: an existing one of the same name is a failure, never reused.
platform::Expected<QUrl, TrackRenderFailure> makeStemOutputURL(const QString& fileName);

// Thread: any. Deletes a stem's file and its folder with everything in it, ignoring failures. Only a folder
// that lies inside a "korvandel-stems" folder is removed; a file anywhere else is deleted alone.
void removeStem(const QUrl& fileURL);

}  // namespace velmo::render
