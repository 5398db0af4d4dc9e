#pragma once

// Opening a clip's file, as every reader of clips does.

#include "platform/AudioFileReader.h"
#include "platform/Expected.h"

#include <QUrl>

namespace velmo::platform {

// Thread: any; blocks while the file is decoded. Opens a local file URL for reading; anything else, a missing
// file or one that is not audio fails with the reader's error.
Expected<AudioFileReader, AudioFileError> openAudioFileForReading(const QUrl& url);

}  // namespace velmo::platform
