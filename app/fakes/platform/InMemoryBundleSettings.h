#pragma once

// Points the bundle settings (VELMO_INFO_JSON) at an anonymous in-memory file holding the test's JSON while
// the object lives, and loads them as the application does at its start; when it goes, the settings the
// variable named before are loaded again. Death tests use it: their child process runs the test again from
// its start and dies before any cleanup, so a settings file or folder on disk would be left behind by every
// child; an in-memory file goes with its process.

#include <QByteArray>

#include <sys/mman.h>
#include <unistd.h>

#include "fakes/platform/ScopedEnvironmentVariable.h"
#include "platform/BundleSettings.h"

namespace velmo::platform::fake {

class InMemoryBundleSettings {
public:
    InMemoryBundleSettings() = default;
    ~InMemoryBundleSettings() { closeFile(); }
    InMemoryBundleSettings(const InMemoryBundleSettings&) = delete;
    InMemoryBundleSettings& operator=(const InMemoryBundleSettings&) = delete;

    // The settings become `json`; false when the in-memory file could not be made or written.
    [[nodiscard]] bool use(const QByteArray& json) {
        closeFile();
        descriptor_ = ::memfd_create("Info.json", MFD_CLOEXEC);
        if (descriptor_ < 0 || ::write(descriptor_, json.constData(), json.size()) != json.size()) {
            return false;
        }
        variable_.set("/proc/self/fd/" + QByteArray::number(descriptor_));
        return platform::loadBundleSettings().hasValue();
    }

private:
    void closeFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }

    // Declared before the variable, so it goes after it: the settings are loaded once the variable is back.
    struct LoadWhenGone {
        ~LoadWhenGone() { platform::loadBundleSettings(); }
    } loadWhenGone_;
    ScopedEnvironmentVariable variable_{"VELMO_INFO_JSON"};
    int descriptor_ = -1;
};

}  // namespace velmo::platform::fake
