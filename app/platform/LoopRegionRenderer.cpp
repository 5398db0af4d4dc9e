/*
 * Turns a fraction range of an audio file into WAV bytes in memory. Data goes one way: the
 * fractions become clamped frames, that range is read, converted to the output rate with at most
 * two channels, then interleaved as 16-bit samples behind a header. Each step that fails ends the
 * render with a RenderFailure, which carries either a case of its own or the platform's error.
 * Sizes are checked before conversion and again in the encoder, which can also be called alone. No
 * state is kept between calls.
 */
#include "platform/LoopRegionRenderer.h"

#include "platform/AudioConverter.h"
#include "platform/AudioFileHelpers.h"
#include "platform/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace velmo::platform {

namespace LoopRegionRenderer {

namespace {

// The same rate in two forms, which must stay equal: the converter's format takes the double,
// while the capacity product and the WAV header take the integer. If they differed, the header
// would state a rate the samples do not have.
constexpr double kOutputSampleRate = 44'100.0;
constexpr qint64 kOutputSampleRateInteger = 44'100;
// The RIFF size field counts what follows it: the 44-byte header less its first 8 bytes, plus the
// samples.
constexpr quint32 kHeaderBytesAfterSizeField = 36;

// A trim fraction as a frame of the file: rounded half away from zero, then clamped to 0…length. None for a
// position that is not a number (a NaN or infinite product has no frame).
std::optional<qint64> framePosition(double fraction, double duration, double sampleRate, double length) {
    const double frame = std::round((fraction * duration) * sampleRate);
    if (std::isnan(frame)) {
        return std::nullopt;
    }
    return static_cast<qint64>(std::max(std::min(frame, length), 0.0));
}

// Negative samples scale by 32,768 and positive ones by 32,767, so −1 maps to −32,768 and +1 to 32,767.
qint16 pcm16(float value) {
    // NaN has to be caught before the cast below, since converting it to an integer is undefined.
    if (std::isnan(value) || value >= 1.0f) {
        return 32767;
    }
    if (value < -1.0f) {
        return -32768;
    }
    const float scaled = value < 0.0f ? value * 32768.0f : value * 32767.0f;
    // The cast drops the fraction: 0.5 scales to 16,383.5 and gives 16,383, while −0.5 gives
    // exactly −16,384.
    return static_cast<qint16>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

QString genericErrorDescription() {
    return QStringLiteral("The operation couldn’t be completed.");
}

std::optional<RenderError> RenderFailure::renderError() const {
    if (const auto* error = std::get_if<RenderError>(&failure_)) {
        return *error;
    }
    return std::nullopt;
}

std::optional<AudioFileError> RenderFailure::platformError() const {
    if (const auto* error = std::get_if<AudioFileError>(&failure_)) {
        return *error;
    }
    return std::nullopt;
}

QString RenderFailure::description() const {
    if (const auto* error = std::get_if<AudioFileError>(&failure_)) {
        return error->message;
    }
    return genericErrorDescription();
}

Expected<QByteArray, RenderFailure> renderTrimToWAV(const QUrl& fileURL, std::optional<double> duration,
                                                    double start, double end) {
    auto opened = openAudioFileForReading(fileURL);
    if (!opened) {
        // The platform's reason is dropped: to the caller the source is simply unreadable.
        return Unexpected(RenderFailure(RenderError::unreadableSource));
    }
    AudioFileReader& file = opened.value();
    const double length = static_cast<double>(file.length());
    const AudioFormat input = file.processingFormat();
    // With a duration of 2 s on a 2.5 s file at 48,000 Hz, an end of 1.0 is frame 96,000, not the
    // file's last frame, 120,000.
    const double seconds = duration.value_or(length / input.sampleRate);

    const auto startFrame = framePosition(start, seconds, input.sampleRate, length);
    const auto endFrame = framePosition(end, seconds, input.sampleRate, length);
    if (!startFrame || !endFrame) {
        return Unexpected(RenderFailure(RenderError::invalidRange));
    }
    // Both ends are already clamped, so a range wholly past the end has both at the file's length
    // and comes to 0 frames.
    const qint64 frames = *endFrame - *startFrame;
    // Buffers take a 32-bit frame count.
    if (frames <= 0 || frames > static_cast<qint64>(std::numeric_limits<quint32>::max())) {
        return Unexpected(RenderFailure(RenderError::invalidRange));
    }

    file.setFramePosition(*startFrame);
    auto range = file.read(frames);
    if (!range) {
        return Unexpected(RenderFailure(range.error()));
    }

    const int channels = std::min(input.channelCount, 2);
    auto converter = AudioConverter::create(input, AudioFormat{kOutputSampleRate, channels});
    if (!converter) {
        return Unexpected(RenderFailure(RenderError::conversionFailed));
    }
    // The product is exact in 64 bits (frames < 2^32); only the division is done in floating point.
    const qint64 capacity = static_cast<qint64>(std::ceil(
                                static_cast<double>(frames * kOutputSampleRateInteger) / input.sampleRate)) +
                            1;
    // Two bytes per sample, counted in 64 bits so the product cannot wrap before it is compared
    // with the 32-bit limit.
    const quint64 capacityBytes = static_cast<quint64>(capacity) * static_cast<quint64>(channels) * 2;
    if (capacityBytes + kHeaderBytesAfterSizeField > std::numeric_limits<quint32>::max()) {
        return Unexpected(RenderFailure(RenderError::conversionFailed));
    }
    auto converted = converter->convert(range.value(), capacity);
    if (!converted) {
        return Unexpected(RenderFailure(converted.error()));
    }
    auto wav = encodePCM16WAV(converted.value(), static_cast<quint32>(channels));
    if (!wav) {
        return Unexpected(RenderFailure(RenderError::conversionFailed));
    }
    return std::move(*wav);
}

std::optional<QByteArray> encodePCM16WAV(const AudioBuffer& buffer, quint32 channelCount) {
    // The writer refuses a channel count of 0 or more than it takes.
    if (buffer.channels.size() != channelCount) {
        return std::nullopt;
    }
    const quint64 frames = static_cast<quint64>(buffer.frameLength());
    // The interleaving loop indexes each channel up to the same frame count, so a shorter one
    // would be read past its end.
    for (const std::vector<float>& channel : buffer.channels) {
        if (channel.size() != frames) {
            return std::nullopt;
        }
    }
    const quint64 dataBytes = frames * channelCount * 2;
    if (dataBytes + kHeaderBytesAfterSizeField > std::numeric_limits<quint32>::max()) {
        return std::nullopt;
    }

    std::vector<qint16> interleaved(static_cast<std::size_t>(frames * channelCount));
    for (quint64 frame = 0; frame < frames; ++frame) {
        for (quint32 channel = 0; channel < channelCount; ++channel) {
            // In stereo, channel 1 of frame 3 lands at index 3 × 2 + 1 = 7.
            interleaved[frame * channelCount + channel] = pcm16(buffer.channels[channel][frame]);
        }
    }
    return encodePcm16Wav(interleaved.data(), static_cast<qint64>(frames), static_cast<int>(channelCount),
                          static_cast<int>(kOutputSampleRateInteger));
}

}  // namespace LoopRegionRenderer

}  // namespace velmo::platform
