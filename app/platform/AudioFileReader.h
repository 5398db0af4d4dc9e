#pragma once

// Reads an audio file into 32-bit float samples at the file's own sample rate and channel count: decoded
// straight into one interleaved array, read back deinterleaved in ranges or handed over whole, interleaved.
//
// Files are opened through FFmpeg with two fences: only the demuxers of the formats the application reads
// (wav, aiff, flac, mp3, aac, m4a/mp4 and ogg) and only the local file protocol, so a crafted file can
// neither name a network address nor pull in another container's parser; only the matching audio decoders may
// run.
//
// The whole file is decoded when it is opened, which gives an exact length in frames for every format (an
// mp3's header only estimates it). Sizes are checked before memory is spent on them: a header that declares
// more channels, a stranger sample rate or more samples than kMaximumSamples is refused at once, and decoding
// stops with the same error when the data itself grows past the cap. A header's length only reserves room
// (never more than the cap, and untouched pages cost no memory); the data decides what is kept.

#include "platform/AudioBuffer.h"
#include "platform/Expected.h"

#include <QString>

#include <vector>

namespace velmo::platform {

class AudioFileReader {
public:
    // Far beyond any loop or library clip; a header beyond these is damaged or hostile.
    static constexpr int kMaximumChannels = 32;
    static constexpr int kMinimumSampleRate = 1'000;
    static constexpr int kMaximumSampleRate = 768'000;
    // 2^27 samples (512 MiB of floats): 25 minutes of stereo at 44.1 kHz.
    static constexpr qint64 kMaximumSamples = qint64(1) << 27;

    // Thread: any; blocks while the file is decoded. `path` is a local file path.
    static Expected<AudioFileReader, AudioFileError> open(const QString& path);

    // The file's sample rate and channel count; samples are 32-bit float.
    const AudioFormat& processingFormat() const { return format_; }
    // Frames in the file.
    qint64 length() const { return length_; }

    // The frame the next read starts at; moved past the frames read.
    qint64 framePosition() const { return position_; }
    // Clamped to 0…length.
    void setFramePosition(qint64 frame);

    // Up to `frameCount` frames from the current position (fewer at the end of the file), deinterleaved. A
    // negative count is refused.
    Expected<AudioBuffer, AudioFileError> read(qint64 frameCount);

    // Hands over the whole file, interleaved (frame f of channel c at f × channel count + c) and fitted to
    // exactly `frameCount` frames: a shorter file is padded with silence, a longer one cut. The decoded array
    // itself is handed over, so the reader holds no frames afterwards. A negative count, or one whose samples
    // would pass kMaximumSamples, is refused and leaves the reader as it was.
    Expected<std::vector<float>, AudioFileError> takeInterleaved(qint64 frameCount);

private:
    AudioFileReader(AudioFormat format, std::vector<float> interleaved);

    AudioFormat format_;
    std::vector<float> interleaved_;
    qint64 length_ = 0;
    qint64 position_ = 0;
};

}  // namespace velmo::platform
