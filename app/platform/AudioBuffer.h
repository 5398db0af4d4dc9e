#pragma once

// Decoded audio as the application handles it: 32-bit float samples, one array per channel, at a known sample
// rate; and the error of reading or converting audio files.

#include <QString>
#include <QtGlobal>

#include <vector>

namespace velmo::platform {

// The platform's own error of reading or converting audio. The message is the user-facing text.
struct AudioFileError {
    enum class Code {
        // The file does not exist or cannot be opened for reading.
        cannotOpen,
        // The file is not audio in one of the formats the application reads.
        notAudio,
        // The file declares or holds a format or a size outside what the application reads (channel count,
        // sample rate, or more samples than memory should hold).
        outsideLimits,
        // The audio data could not be decoded.
        decodeFailed,
        // A sample-rate or channel conversion failed.
        conversionFailed,
        // The caller asked for something impossible (a negative frame count, a path that is not a local
        // file).
        invalidArgument,
    };

    Code code = Code::cannotOpen;
    QString message;

    friend bool operator==(const AudioFileError&, const AudioFileError&) = default;
};

// Sample rate and channel count of deinterleaved 32-bit float audio.
struct AudioFormat {
    double sampleRate = 0.0;
    int channelCount = 0;

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// Deinterleaved float audio; every channel holds the same number of frames.
struct AudioBuffer {
    AudioFormat format;
    std::vector<std::vector<float>> channels;

    qint64 frameLength() const { return channels.empty() ? 0 : static_cast<qint64>(channels.front().size()); }

    friend bool operator==(const AudioBuffer&, const AudioBuffer&) = default;
};

}  // namespace velmo::platform
