#pragma once

// Bundle settings held in an anonymous in-memory file: while the object lives, VELMO_INFO_JSON names that
// file and the settings are loaded from it as the application loads them at its start; when it goes, the
// settings the variable named before are loaded again. Nothing is left on disk, even by a process that dies
// before any cleanup (the file goes with its process), and no other user can read or replace it.
//
// Thread: the GUI thread, before anything else reads the bundle settings.

#include <QByteArray>

#include "platform/ScopedEnvironmentVariable.h"

namespace velmo::platform {

class InMemoryBundleSettings {
public:
    InMemoryBundleSettings() = default;
    ~InMemoryBundleSettings();
    InMemoryBundleSettings(const InMemoryBundleSettings&) = delete;
    InMemoryBundleSettings& operator=(const InMemoryBundleSettings&) = delete;

    // The settings become `json`; false when the in-memory file could not be made or written, or the
    // settings in it do not load.
    [[nodiscard]] bool use(const QByteArray& json);

private:
    void closeFile();

    // Declared before the variable, so it goes after it: the settings are loaded once the variable is back.
    struct LoadWhenGone {
        ~LoadWhenGone();
    } loadWhenGone_;
    ScopedEnvironmentVariable variable_{"VELMO_INFO_JSON"};
    int descriptor_ = -1;
};

}  // namespace velmo::platform
