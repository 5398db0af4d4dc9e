#pragma once

// A byte array that libsndfile reads a sound file from, or writes one into, through its virtual I/O: the
// in-memory WAV data of uploads and of the local stand-in's clips never touches the disk.
//
// Threads: one thread at a time; the memory must outlive the libsndfile handle opened on it.

#include <QByteArray>

#include <sndfile.h>

#include <utility>

namespace velmo::platform {

class SoundFileMemory {
public:
    // Empty memory, for a file to be written into.
    SoundFileMemory() = default;
    // Memory holding a file to read (shared with `bytes`, not copied).
    explicit SoundFileMemory(QByteArray bytes) : bytes_(std::move(bytes)) {}
    // libsndfile keeps a pointer to this object while its handle is open.
    SoundFileMemory(const SoundFileMemory&) = delete;
    SoundFileMemory& operator=(const SoundFileMemory&) = delete;

    // sf_open_virtual on this memory; null (with the cause in sf_strerror(nullptr)) when libsndfile refuses.
    SNDFILE* open(int mode, SF_INFO& info);

    const QByteArray& bytes() const { return bytes_; }

private:
    static sf_count_t length(void* memory);
    static sf_count_t seek(sf_count_t offset, int whence, void* memory);
    static sf_count_t read(void* destination, sf_count_t count, void* memory);
    static sf_count_t write(const void* source, sf_count_t count, void* memory);
    static sf_count_t tell(void* memory);

    QByteArray bytes_;
    sf_count_t position_ = 0;
};

}  // namespace velmo::platform
