#pragma once

// The engine's one WAV file writer (libsndfile): plain RIFF/WAVE files of 16- or 24-bit integers or 32-bit
// floats, any channel count, written in chunks. Every step reports its failure's cause; a file that was not
// finished is closed when the writer goes away.
//
// Threads: control (or an offline render's caller); does file I/O.

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmo::engine {

enum class WavSampleFormat { pcm16, pcm24, float32 };

class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    // Creates or truncates the file; the cause on failure.
    std::optional<std::string> create(const std::string& path, int channels, std::uint32_t sample_rate,
                                      WavSampleFormat format);
    // Interleaved samples: 16-bit values as they are; ints carry 24-bit values in their top 24 bits.
    std::optional<std::string> write(const short* samples, std::size_t count);
    std::optional<std::string> write(const int* samples, std::size_t count);
    std::optional<std::string> write(const float* samples, std::size_t count);
    // Writes the header sizes and closes the file.
    std::optional<std::string> finish();

private:
    std::optional<std::string> checked(sf_count_t written, std::size_t count) const;

    SNDFILE* file_ = nullptr;
};

}  // namespace velmo::engine
