#include "platform/AudioFileHelpers.h"

#include <algorithm>

namespace velmo::platform {

Expected<AudioFileReader, AudioFileError> openAudioFileForReading(const QUrl& url) {
    if (!url.isLocalFile()) {
        return Unexpected(AudioFileError{AudioFileError::Code::invalidArgument,
                                         QStringLiteral("Only local audio files can be opened.")});
    }
    return AudioFileReader::open(url.toLocalFile());
}

std::vector<float> interleaveChannels(const std::vector<std::vector<float>>& channels, qint64 frameCount) {
    if (frameCount <= 0) {
        return {};
    }
    const std::size_t frames = static_cast<std::size_t>(frameCount);
    const std::size_t channelCount = channels.size();
    std::vector<float> interleaved(frames * std::max<std::size_t>(channelCount, 1), 0.0f);
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        const std::vector<float>& samples = channels[channel];
        const std::size_t available = std::min(frames, samples.size());
        for (std::size_t frame = 0; frame < available; ++frame) {
            interleaved[frame * channelCount + channel] = samples[frame];
        }
    }
    return interleaved;
}

}  // namespace velmo::platform
