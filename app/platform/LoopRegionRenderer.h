#pragma once

// Cuts a clip's loop region out of its audio file as 16-bit PCM WAV data at 44,100 Hz, built in memory for
// uploads. Nothing it makes is written to disk.

#include "platform/AudioBuffer.h"
#include "platform/Expected.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace velmo::platform {

namespace LoopRegionRenderer {

// Closed error type of the renderer. It has no text of its own: where it reaches the user, the generic text
// of a failed operation is shown.
enum class RenderError {
    // The file is missing, unreadable or not audio.
    unreadableSource,
    // The range holds no frames after rounding and clamping (empty, reversed, wholly past the end of the
    // file,
    // not a number), or more frames than one buffer can hold.
    invalidRange,
    // The output format, converter or output buffer could not be made, or the conversion failed without
    // saying
    // why.
    conversionFailed,
};

// The generic text shown for a RenderError.
QString genericErrorDescription();

// Why a render failed: one of the renderer's own cases, or the audio platform's error of a failed read or
// conversion, passed on unchanged.
class RenderFailure {
public:
    RenderFailure(RenderError error) : failure_(error) {}
    RenderFailure(AudioFileError error) : failure_(std::move(error)) {}

    std::optional<RenderError> renderError() const;
    std::optional<AudioFileError> platformError() const;
    // The platform error's message, or the generic text for a RenderError.
    QString description() const;

    friend bool operator==(const RenderFailure&, const RenderFailure&) = default;

private:
    std::variant<RenderError, AudioFileError> failure_;
};

// Thread: any; blocks while the file is read and converted. The range from start × duration to end × duration
// seconds of the file (frame positions rounded half away from zero and clamped to the file), converted to
// 44,100 Hz with at most two channels (the first two of a file with more), as a complete 16-bit WAV file.
// `duration` is the length the fractions refer to (the clip's musical length); none uses the file's own
// length.
Expected<QByteArray, RenderFailure> renderTrimToWAV(const QUrl& fileURL, std::optional<double> duration,
                                                    double start, double end);

// A 44-byte RIFF/WAVE header (integer PCM, 44,100 Hz, 16 bits, `channelCount` channels) followed by the
// samples, frame by frame, channel 0 first. Samples map to 16 bits with negatives scaled by 32,768 and
// positives by 32,767, truncated toward zero; values at or past ±1 and NaN saturate (NaN to 32,767). None
// when the buffer does not hold `channelCount` channels, for no channels or more than the WAV writer takes
// (1,024), or when the data would not fit the format's 32-bit size fields.
std::optional<QByteArray> encodePCM16WAV(const AudioBuffer& buffer, quint32 channelCount);

}  // namespace LoopRegionRenderer

}  // namespace velmo::platform
