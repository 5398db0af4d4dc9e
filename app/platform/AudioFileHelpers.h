#pragma once

// The small audio-file helpers every reader of clips shares: opening a clip's file, and fitting decoded
// channels to the length a clip must have.

#include "platform/AudioBuffer.h"
#include "platform/AudioFileReader.h"
#include "platform/Expected.h"

#include <QUrl>

#include <vector>

namespace velmo::platform {

// Thread: any; blocks while the file is decoded. Opens a local file URL for reading; anything else, a missing
// file or one that is not audio fails with the reader's error.
Expected<AudioFileReader, AudioFileError> openAudioFileForReading(const QUrl& url);

// Fits per-channel samples to exactly `frameCount` frames and interleaves them: frame f of channel c lands at
// f × channel count + c; a channel shorter than frameCount is padded with zeros, a longer one is cut, each on
// its own. With no channels the result is frameCount zeros; a frameCount of 0 or less gives an empty result.
std::vector<float> interleaveChannels(const std::vector<std::vector<float>>& channels, qint64 frameCount);

}  // namespace velmo::platform
