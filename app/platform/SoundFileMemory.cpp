#include "platform/SoundFileMemory.h"

#include <algorithm>
#include <cstring>

namespace velmo::platform {

SNDFILE* SoundFileMemory::open(int mode, SF_INFO& info) {
    SF_VIRTUAL_IO io{length, seek, read, write, tell};
    position_ = 0;
    return sf_open_virtual(&io, mode, &info, this);
}

sf_count_t SoundFileMemory::length(void* memory) {
    return static_cast<SoundFileMemory*>(memory)->bytes_.size();
}

// Positions stay inside the bytes held: a seek past the end lands on the end.
sf_count_t SoundFileMemory::seek(sf_count_t offset, int whence, void* memory) {
    auto* self = static_cast<SoundFileMemory*>(memory);
    const sf_count_t size = self->bytes_.size();
    const sf_count_t base = whence == SEEK_CUR ? self->position_ : whence == SEEK_END ? size : 0;
    self->position_ = std::clamp<sf_count_t>(base + offset, 0, size);
    return self->position_;
}

sf_count_t SoundFileMemory::read(void* destination, sf_count_t count, void* memory) {
    auto* self = static_cast<SoundFileMemory*>(memory);
    const sf_count_t available = std::clamp<sf_count_t>(count, 0, self->bytes_.size() - self->position_);
    std::memcpy(destination, self->bytes_.constData() + self->position_, static_cast<std::size_t>(available));
    self->position_ += available;
    return available;
}

// Overwrites from the position on and grows the array past its end: libsndfile writes the header with
// its sizes still open, the samples after it, then comes back to fill the sizes in.
sf_count_t SoundFileMemory::write(const void* source, sf_count_t count, void* memory) {
    auto* self = static_cast<SoundFileMemory*>(memory);
    if (count <= 0) {
        return 0;
    }
    const sf_count_t end = self->position_ + count;
    if (end > self->bytes_.size()) {
        self->bytes_.resize(static_cast<qsizetype>(end));
    }
    std::memcpy(self->bytes_.data() + self->position_, source, static_cast<std::size_t>(count));
    self->position_ = end;
    return count;
}

sf_count_t SoundFileMemory::tell(void* memory) {
    return static_cast<SoundFileMemory*>(memory)->position_;
}

}  // namespace velmo::platform
