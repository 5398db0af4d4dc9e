/*
 * Passes a local file URL to AudioFileReader::open() as a path and refuses other URLs with
 * invalidArgument before touching the disk.
 */
#include "platform/AudioFileHelpers.h"

namespace velmo::platform {

Expected<AudioFileReader, AudioFileError> openAudioFileForReading(const QUrl& url) {
    if (!url.isLocalFile()) {
        return Unexpected(AudioFileError{AudioFileError::Code::invalidArgument,
                                         QStringLiteral("Only local audio files can be opened.")});
    }
    return AudioFileReader::open(url.toLocalFile());
}

}  // namespace velmo::platform
