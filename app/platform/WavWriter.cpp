/*
 * Encodes interleaved samples as WAV through libsndfile, to a path, a descriptor or a memory
 * buffer, all written in the same way once open. Each factory hands out a writer only when the
 * open succeeded, and file_ stays non-null for as long as the writer can take samples. Writes come
 * first, then finish(), which reports a closing error that the destructor would drop, and only
 * then bytes().
 */
#include "platform/WavWriter.h"

#include <QFile>

#include <utility>

namespace velmo::platform {
namespace {

SF_INFO infoFor(const WavLayout& layout) {
    SF_INFO info{};
    info.channels = layout.channels;
    info.samplerate = layout.sampleRate;
    info.format =
        SF_FORMAT_WAV | (layout.format == WavSampleFormat::pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    return info;
}

// A null handle asks libsndfile for the error of the last failed open, so this must run before
// another open is tried.
QString openFailure() {
    return QString::fromUtf8(sf_strerror(nullptr));
}

}  // namespace

Expected<WavWriter, QString> WavWriter::toFile(const QString& path, const WavLayout& layout) {
    SF_INFO info = infoFor(layout);
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (file == nullptr) {
        return Unexpected(openFailure());
    }
    return WavWriter(file, nullptr);
}

Expected<WavWriter, QString> WavWriter::toDescriptor(int descriptor, const WavLayout& layout) {
    SF_INFO info = infoFor(layout);
    // libsndfile closes the descriptor on a refused open as well as in sf_close.
    SNDFILE* file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr) {
        return Unexpected(openFailure());
    }
    return WavWriter(file, nullptr);
}

Expected<WavWriter, QString> WavWriter::toMemory(const WavLayout& layout) {
    auto memory = std::make_unique<SoundFileMemory>();
    SF_INFO info = infoFor(layout);
    SNDFILE* file = memory->open(SFM_WRITE, info);
    if (file == nullptr) {
        return Unexpected(openFailure());
    }
    return WavWriter(file, std::move(memory));
}

WavWriter::WavWriter(SNDFILE* file, std::unique_ptr<SoundFileMemory> memory)
    : file_(file), memory_(std::move(memory)) {}

WavWriter::WavWriter(WavWriter&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), memory_(std::move(other.memory_)) {}

WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
    if (this != &other) {
        // Closed before memory_ is replaced, because closing an in-memory file still writes
        // through the buffer memory_ owns.
        close();
        file_ = std::exchange(other.file_, nullptr);
        memory_ = std::move(other.memory_);
    }
    return *this;
}

WavWriter::~WavWriter() {
    close();
}

// A short count, from a full disk for instance, gives false, and so does a writer already finished
// or moved from.
bool WavWriter::write(const float* interleaved, qint64 frames) {
    return file_ != nullptr && sf_writef_float(file_, interleaved, frames) == frames;
}

bool WavWriter::write(const qint16* interleaved, qint64 frames) {
    return file_ != nullptr && sf_writef_short(file_, interleaved, frames) == frames;
}

std::optional<QString> WavWriter::finish() {
    if (file_ == nullptr) {
        return QStringLiteral("the file is already closed");
    }
    // The handle is cleared whether or not the close succeeds, so the destructor cannot close it a
    // second time.
    const int result = sf_close(std::exchange(file_, nullptr));
    if (result != 0) {
        return QString::fromUtf8(sf_error_number(result));
    }
    return std::nullopt;
}

QByteArray WavWriter::bytes() const {
    return memory_ ? memory_->bytes() : QByteArray();
}

void WavWriter::close() {
    if (file_ != nullptr) {
        sf_close(std::exchange(file_, nullptr));
    }
}

std::optional<QByteArray> encodePcm16Wav(const qint16* interleaved, qint64 frames, int channels,
                                         int sampleRate) {
    auto writer = WavWriter::toMemory(WavLayout{channels, sampleRate, WavSampleFormat::pcm16});
    // finish() returns a value only on failure, so a filled optional here means no result; a
    // failed write skips it and leaves the closing to the destructor.
    if (!writer || !writer->write(interleaved, frames) || writer->finish()) {
        return std::nullopt;
    }
    return writer->bytes();
}

}  // namespace velmo::platform
