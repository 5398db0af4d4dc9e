/*
 * Serves JSON from an anonymous memory file by pointing the settings variable at it and loading
 * through the usual path.
 */
#include "platform/InMemoryBundleSettings.h"

#include <sys/mman.h>
#include <unistd.h>

#include "platform/BundleSettings.h"

namespace velmo::platform {

InMemoryBundleSettings::~InMemoryBundleSettings() {
    closeFile();
}

InMemoryBundleSettings::LoadWhenGone::~LoadWhenGone() {
    loadBundleSettings();
}

bool InMemoryBundleSettings::use(const QByteArray& json) {
    closeFile();
    descriptor_ = ::memfd_create("Info.json", MFD_CLOEXEC);
    if (descriptor_ < 0 || ::write(descriptor_, json.constData(), json.size()) != json.size()) {
        return false;
    }
    // Opening this path gives a fresh file offset, so reading starts at byte 0 although the write
    // left this descriptor at the end.
    variable_.set("/proc/self/fd/" + QByteArray::number(descriptor_));
    return loadBundleSettings().hasValue();
}

void InMemoryBundleSettings::closeFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

}  // namespace velmo::platform
