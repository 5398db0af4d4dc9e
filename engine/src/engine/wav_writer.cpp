/*
 * Writes audio samples to a WAV file through libsndfile, on a descriptor it opens itself. A
 * successful create must come first, then the writes in playing order, then one finish; file_ is
 * non-null just between create and finish, and the destructor closes whatever is still open. Each
 * step returns an empty optional on success and the cause as text on failure, and the three write
 * overloads share checked for that.
 */
#include "engine/wav_writer.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace velmo::engine {
namespace {

// Gives the sample encoding alone; create combines it with the container bits. The return after
// the switch covers a value outside the enumerators, which then becomes 16-bit.
int format_bits(WavSampleFormat format) noexcept {
    switch (format) {
        case WavSampleFormat::pcm16:
            return SF_FORMAT_PCM_16;
        case WavSampleFormat::pcm24:
            return SF_FORMAT_PCM_24;
        case WavSampleFormat::float32:
            return SF_FORMAT_FLOAT;
    }
    return SF_FORMAT_PCM_16;
}

}  // namespace

// A destructor cannot report the result of the close, so a caller that needs to know whether the
// file is complete calls finish.
WavWriter::~WavWriter() {
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

std::optional<std::string> WavWriter::create(const std::string& path, int channels, std::uint32_t sample_rate,
                                             WavSampleFormat format) {
    // libsndfile holds the rate in an int, so 2147483648 would not fit. The test comes before the
    // open, so a refused rate leaves an existing file untouched.
    if (sample_rate == 0 || sample_rate > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        return "sample rate " + std::to_string(sample_rate) + " Hz cannot be written";
    }
    // An existing file is emptied here, before libsndfile has accepted the format. The
    // close-on-exec flag keeps the descriptor out of programs the process starts, and the umask
    // narrows the 0666 mode.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return std::string(std::strerror(errno));
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(sample_rate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format_bits(format);
    // libsndfile owns the descriptor from here: sf_close closes it, and so does a refused open (closing it
    // again here could close a file another thread has just been given the same number for).
    file_ = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
    // There is no handle to ask after a refused open; with a null argument sf_strerror describes
    // the last failed open.
    if (file_ == nullptr) {
        return std::string(sf_strerror(nullptr));
    }
    // Only the plain RIFF/WAVE chunks (fmt, fact, data): no PEAK chunk in float files.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return std::nullopt;
}

// count is in single samples, not frames, and must be a multiple of the channel count: 512 stereo
// frames are 1024.
std::optional<std::string> WavWriter::write(const short* samples, std::size_t count) {
    return checked(sf_write_short(file_, samples, static_cast<sf_count_t>(count)), count);
}

// Full scale is that of a 32-bit int, so the 24-bit value 1 is passed as 256.
std::optional<std::string> WavWriter::write(const int* samples, std::size_t count) {
    return checked(sf_write_int(file_, samples, static_cast<sf_count_t>(count)), count);
}

std::optional<std::string> WavWriter::write(const float* samples, std::size_t count) {
    return checked(sf_write_float(file_, samples, static_cast<sf_count_t>(count)), count);
}

// file_ is cleared before the close, so the destructor cannot close the handle a second time even
// when closing fails. The handle is gone after sf_close, which is why the text comes from the
// error number.
std::optional<std::string> WavWriter::finish() {
    SNDFILE* file = file_;
    file_ = nullptr;
    const int result = sf_close(file);
    if (result != 0) {
        return std::string(sf_error_number(result));
    }
    return std::nullopt;
}

// A short count is a failure, not a cue to continue: 1000 of 1024 samples written returns the
// handle's error text.
std::optional<std::string> WavWriter::checked(sf_count_t written, std::size_t count) const {
    if (written != static_cast<sf_count_t>(count)) {
        return std::string(sf_strerror(file_));
    }
    return std::nullopt;
}

}  // namespace velmo::engine
