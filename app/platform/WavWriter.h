#pragma once

// The application's WAV writer (libsndfile): 16-bit integer or 32-bit float samples, interleaved, any
// channel count libsndfile takes, written in pieces to a file on disk or into memory. Integer files carry
// the plain 44-byte header; float files carry libsndfile's fact and PEAK chunks as well. Samples are written
// as they are given: a caller that turns floats into 16-bit values chooses its own rounding.
//
// Threads: any one thread at a time per writer; a file writer does file I/O, so never on the render thread.

#include "platform/Expected.h"
#include "platform/SoundFileMemory.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace velmo::platform {

enum class WavSampleFormat { pcm16, float32 };

struct WavLayout {
    int channels = 2;
    int sampleRate = 44'100;
    WavSampleFormat format = WavSampleFormat::float32;
};

class WavWriter {
public:
    // Creates or truncates the file at `path`; libsndfile's or the system's reason on failure.
    static Expected<WavWriter, QString> toFile(const QString& path, const WavLayout& layout);
    // Writes to an open descriptor, which the writer owns from here on, closing it when it finishes (and
    // when this call fails).
    static Expected<WavWriter, QString> toDescriptor(int descriptor, const WavLayout& layout);
    // Collects the file in memory; bytes() holds it whole once finish() has filled in the header.
    static Expected<WavWriter, QString> toMemory(const WavLayout& layout);

    WavWriter(WavWriter&& other) noexcept;
    WavWriter& operator=(WavWriter&& other) noexcept;
    ~WavWriter();

    // `frames` frames of `channels` samples each; false when not all of them were written.
    bool write(const float* interleaved, qint64 frames);
    bool write(const qint16* interleaved, qint64 frames);
    // Writes the header's sizes and closes the file; the cause on failure.
    std::optional<QString> finish();

    // What an in-memory writer holds (empty for a file).
    QByteArray bytes() const;

private:
    WavWriter(SNDFILE* file, std::unique_ptr<SoundFileMemory> memory);
    void close();

    SNDFILE* file_ = nullptr;
    // Heap-held so that libsndfile's pointer to it survives a move of the writer.
    std::unique_ptr<SoundFileMemory> memory_;
};

// A whole 16-bit WAV file of these interleaved samples in memory; none when libsndfile refuses the layout
// (no channels, more than it takes, a sample rate it cannot write).
std::optional<QByteArray> encodePcm16Wav(const qint16* interleaved, qint64 frames, int channels,
                                         int sampleRate);

}  // namespace velmo::platform
